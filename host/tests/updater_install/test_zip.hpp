#pragma once
// Builds ZIP archives with any entry names, modes and links, as an archiver could write them.

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater_install/test_files.hpp"

namespace test_zip {

struct Entry {
  std::string name;      // ends in "/" for a folder
  std::string content;   // for a link: its target
  unsigned mode = 0644;  // Unix permission bits
  bool symlink = false;
  bool windows = false;  // written as Windows tools write it: MS-DOS attributes, no Unix mode
};

// The archive's bytes; `scratch` is a folder the archive is written in first.
inline std::vector<std::uint8_t> make(const std::vector<Entry>& entries, const std::filesystem::path& scratch) {
  const auto path = scratch / "made.zip";
  int err = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  EXPECT_NE(archive, nullptr) << "zip_open: " << err;
  for (const Entry& e : entries) {
    zip_int64_t index = 0;
    unsigned type = S_IFREG;
    if (e.name.back() == '/') {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
      type = S_IFDIR;
    } else {
      zip_source_t* source = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
      index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      if (e.symlink) type = S_IFLNK;
    }
    EXPECT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
    if (e.windows) {
      constexpr zip_uint32_t kDosDirectory = 0x10;
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS,
                                       type == S_IFDIR ? kDosDirectory : 0);
      continue;
    }
    zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>(type | e.mode) << 16);
  }
  EXPECT_EQ(zip_close(archive), 0);
  auto bytes = test_files::read_bytes(path);
  std::filesystem::remove(path);
  return bytes;
}

}  // namespace test_zip
