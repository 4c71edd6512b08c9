/*
 * Unpacks a ZIP archive held in memory into a folder using libzip, in two passes. First,
 * check_entries reads every entry's name and Unix attributes and can refuse the whole archive
 * before anything is written. Then extract_zip creates each folder entry, or streams each file
 * entry to disk through write_entry. RAII wrappers close the archive, the entry and the file
 * descriptor on every return path, and the read-only archive is discarded, never written back.
 */
#include "plugins/updater/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "support/os_error.hpp"
#include "support/write_all.hpp"

namespace plugins::updater {
namespace fs = std::filesystem;
using support::error;

namespace {

struct ArchiveCloser {
  // zip_discard closes without writing any changes, which suits an archive opened read-only.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failure to flush is seen.
  int close() {
    // Returns the result of close; afterwards the destructor has nothing left to close.
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string archive_error(zip_error_t* err) {
  std::string text = zip_error_strerror(err);
  // The text is copied into the string before zip_error_fini releases the error's storage.
  zip_error_fini(err);
  return text;
}

struct EntryInfo {
  zip_uint64_t index = 0;
  std::string name;
  bool directory = false;
  // The mode used for entries without Unix attributes, or whose recorded permission bits are all
  // zero.
  mode_t mode = 0644;
};

support::Error refuse(const std::string& name, std::string_view why) {
  return error("refusing to extract the archive: the entry \"" + name + "\" " + std::string(why));
}

support::Result<std::vector<EntryInfo>> check_entries(zip_t* archive) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<EntryInfo> entries;
  // A negative count from zip_get_num_entries reserves nothing, and the loop below then runs no
  // times.
  entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) return error(zip_strerror(archive));
    EntryInfo entry{.index = index, .name = raw_name};
    // Empty names are refused here, so the back() call further down always has a character to
    // read.
    if (entry_name_escapes(entry.name)) return refuse(entry.name, "would be written outside the extraction folder");

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) {
      return error(zip_strerror(archive));
    }
    if (opsys == ZIP_OPSYS_UNIX) {
      // Unix archivers store st_mode in the upper 16 bits of the external attributes.
      const auto unix_mode = static_cast<mode_t>(attributes >> 16);
      if ((unix_mode & S_IFMT) == S_IFLNK) return refuse(entry.name, "is a symbolic link");
      // Masking with 0775 drops the file-type bits, setuid, setgid, sticky and write permission
      // for others: a recorded 04777 becomes 0775, while all-zero permissions keep the default
      // 0644.
      if ((unix_mode & 0777) != 0) entry.mode = unix_mode & 0775;
    }
    // A name ending in "/" is a folder entry; it is created, not written.
    entry.directory = entry.name.back() == '/';
    entries.push_back(std::move(entry));
  }
  return entries;
}

support::Result<void> create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return error(support::os_error(ec.value()));
  return {};
}

support::Result<void> write_entry(zip_t* archive, const EntryInfo& entry, const fs::path& target) {
  if (auto made = create_folders(target.parent_path()); !made) return made;
  Entry file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return error(zip_strerror(archive));
  // The folder is new and extraction makes no links, so nothing may be followed.
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, entry.mode));
  if (out.get() < 0) return error(support::os_error(errno));
  std::array<char, std::size_t{64} * 1024> buffer{};
  while (true) {
    // Reads in 64 KiB chunks until zip_fread returns 0 at the end of the entry; a negative count
    // is a read or decompression error.
    const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
    if (got < 0) return error(zip_file_strerror(file.get()));
    if (got == 0) break;
    const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    if (const int code = support::write_all(out.get(), chunk).error; code != 0) return error(support::os_error(code));
  }
  if (out.close() != 0) return error(support::os_error(errno));
  return {};
}

}  // namespace

bool entry_name_escapes(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return true;
  // OR with 0x20 turns ASCII capitals into lower case, so "C:" and "c:" both match the
  // drive-letter test.
  const auto first = static_cast<unsigned char>(name.front() | 0x20);
  if (name.size() >= 2 && name[1] == ':' && first >= 'a' && first <= 'z') return true;  // a drive letter
  while (true) {
    // Each component up to the next separator is compared with "..": "a/../b" and "a\..\b" escape,
    // but "a/..b" does not.
    const std::size_t end = std::min(name.find_first_of("/\\"), name.size());
    if (name.substr(0, end) == "..") return true;
    if (end == name.size()) return false;
    name.remove_prefix(end + 1);
  }
}

support::Result<void> extract_zip(std::span<const std::uint8_t> bytes, const fs::path& folder) {
  zip_error_t err;
  zip_error_init(&err);
  // With 0 as the freep argument libzip does not free the buffer, so bytes must stay alive while
  // the archive is open, which it is only inside this function.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (source == nullptr) return error(archive_error(&err));
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &err));
  if (!archive) {
    // When opening fails the source still belongs to this code and is freed here; once opened, the
    // archive owns it.
    zip_source_free(source);
    return error(archive_error(&err));
  }
  zip_error_fini(&err);

  auto entries = check_entries(archive.get());
  if (!entries) return entries.take_error();
  for (const EntryInfo& entry : *entries) {
    // Every name passed entry_name_escapes above, so joining it to folder keeps the path inside
    // that folder.
    const fs::path target = folder / entry.name;
    auto written = entry.directory ? create_folders(target) : write_entry(archive.get(), entry, target);
    if (!written) return written;
  }
  return {};
}

}  // namespace plugins::updater
