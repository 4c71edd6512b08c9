/*
 * Implements StagedPackage on POSIX calls. create makes a private folder and creates the file in
 * it exclusively. append writes the downloaded bytes and counts them in size_, and map views
 * exactly that many bytes. move_to renames the file into place, and remove, run on destruction or
 * reassignment, closes the descriptor and deletes what is left. A moved-from object has an empty
 * folder_ and a descriptor of -1, so its cleanup does nothing.
 */
#include "plugins/updater/staged_package.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "support/os_error.hpp"

namespace plugins::updater {
namespace fs = std::filesystem;
using support::error;

StagedPackage::Contents::Contents(Contents&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

StagedPackage::Contents& StagedPackage::Contents::operator=(Contents&& other) noexcept {
  // Swapping hands the old mapping to other, which unmaps it when it is destroyed.
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  return *this;
}

StagedPackage::Contents::~Contents() {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast): munmap takes the mapping's address as it was given
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}

support::Result<StagedPackage> StagedPackage::create(const fs::path& parent, std::string_view product,
                                                     std::string_view version) {
  // mkdtemp replaces the six X's in place, which is why a mutable std::string buffer is passed.
  std::string folder = (parent / (std::string(product) + "-" + std::string(version) + "-download-XXXXXX")).string();
  // mkdtemp makes a new folder with the permissions 0700.
  if (::mkdtemp(folder.data()) == nullptr) return error(support::os_error(errno));
  StagedPackage staged;
  staged.folder_ = folder;
  staged.file_ = staged.folder_ / "package";
  // O_EXCL and O_NOFOLLOW fail if "package" already exists or is a symlink, and O_CLOEXEC keeps
  // the descriptor from passing to programs started with exec. If the open fails, staged is
  // destroyed on return and its remove deletes the new folder.
  staged.fd_ = ::open(staged.file_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (staged.fd_ < 0) return error(support::os_error(errno));
  return staged;
}

StagedPackage::StagedPackage(StagedPackage&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::move(other.file_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      moved_(other.moved_) {
  // remove treats an empty folder_ as the moved-from mark, and a moved-from path need not be
  // empty, so it is cleared.
  other.folder_.clear();
}

StagedPackage& StagedPackage::operator=(StagedPackage&& other) noexcept {
  if (this != &other) {
    remove();
    folder_ = std::move(other.folder_);
    file_ = std::move(other.file_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
    moved_ = other.moved_;
    other.folder_.clear();
  }
  return *this;
}

StagedPackage::~StagedPackage() { remove(); }

void StagedPackage::remove() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (folder_.empty()) return;  // moved from
  // After move_to the file lives at its target and must stay, so only the staging folder is
  // removed; rmdir fails harmlessly if the folder is not empty.
  if (!moved_) ::unlink(file_.c_str());
  ::rmdir(folder_.c_str());
  folder_.clear();
}

support::Result<void> StagedPackage::append(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd_, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried, and a short write goes round again with the rest
    // of the bytes.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return error(support::os_error(errno));
    bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    size_ += static_cast<std::size_t>(wrote);
  }
  return {};
}

support::Result<StagedPackage::Contents> StagedPackage::map() const {
  // size_ counts only the bytes appended through this object, and mmap refuses a length of zero,
  // so an empty file gives an empty Contents.
  if (size_ == 0) return Contents();  // an empty mapping is not allowed
  void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (data == MAP_FAILED) return error(support::os_error(errno));
  return Contents(static_cast<const std::uint8_t*>(data), size_);
}

support::Result<void> StagedPackage::move_to(const fs::path& target, mode_t mode) {
  // The permissions are set on the open descriptor before the rename, so the file has `mode` as
  // soon as it appears at the target.
  if (::fchmod(fd_, mode) != 0) return error(support::os_error(errno));
  if (::rename(file_.c_str(), target.c_str()) != 0) return error(support::os_error(errno));
  // moved_ tells remove to leave the file alone; the descriptor stays open on the renamed file.
  moved_ = true;
  file_ = target;
  return {};
}

}  // namespace plugins::updater
