/*
 * Keeps a page's native objects under numeric ids behind one mutex, with ids counting up from 1.
 * Entries taken out by close or clear are destroyed only after the lock is released.
 */
#include "shell/resources.hpp"

namespace shell {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  entries_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  return it == entries_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> released;  // destroyed outside the lock
  std::lock_guard lock(mutex_);
  auto it = entries_.find(rid);
  if (it == entries_.end()) return false;
  released = std::move(it->second);
  entries_.erase(it);
  return true;
}

void ResourceTable::clear() {
  // The swap empties the table under the lock; the old entries die with this local, after the
  // lock.
  std::map<std::uint32_t, std::shared_ptr<Resource>> released;
  std::lock_guard lock(mutex_);
  released.swap(entries_);
}

std::size_t ResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace shell
