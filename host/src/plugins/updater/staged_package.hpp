#pragma once
// An update package on its way to the folder its installer runs from: written to a file of
// its own while it downloads, checked there, and only then moved to its place.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "support/result.hpp"

namespace plugins::updater {

// The file lives in a new folder that only this user may enter and is itself readable by
// this user only, so nothing else can change it between its check and its move. Whatever is
// left of it (the file, unless moved, and the folder) goes with the object.
class StagedPackage {
 public:
  // The whole file mapped for reading; stays valid after the file has moved.
  class Contents {
   public:
    Contents() = default;
    Contents(Contents&& other) noexcept;
    Contents& operator=(Contents&& other) noexcept;
    ~Contents();
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

   private:
    friend class StagedPackage;
    Contents(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
  };

  // Makes the folder "<product>-<version>-download-" plus six random characters inside
  // `parent`, and the empty file in it. Failures are the system's descriptions.
  static support::Result<StagedPackage> create(const std::filesystem::path& parent, std::string_view product,
                                               std::string_view version);

  StagedPackage(StagedPackage&& other) noexcept;
  StagedPackage& operator=(StagedPackage&& other) noexcept;
  StagedPackage(const StagedPackage&) = delete;
  StagedPackage& operator=(const StagedPackage&) = delete;
  ~StagedPackage();

  // Adds bytes at the end of the file.
  support::Result<void> append(std::span<const std::uint8_t> bytes);
  support::Result<Contents> map() const;
  // Renames the file to `target`, which must be on the same file system and not exist yet,
  // with the permissions `mode`.
  support::Result<void> move_to(const std::filesystem::path& target, mode_t mode);

  const std::filesystem::path& file() const { return file_; }
  std::size_t size() const { return size_; }

 private:
  StagedPackage() = default;
  void remove();

  std::filesystem::path folder_, file_;
  int fd_ = -1;
  std::size_t size_ = 0;
  bool moved_ = false;
};

}  // namespace plugins::updater
