#pragma once
// A web view's resource table: native objects that commands keep for a page, which the
// page names by numeric id.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace shell {

class Resource {
 public:
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  // Releases one entry; false when the id is unknown.
  bool close(std::uint32_t rid);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Resource>> entries_;
};

}  // namespace shell
