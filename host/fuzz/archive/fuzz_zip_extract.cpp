// ZIP extraction into a fresh folder: nothing lands outside it, and a refused archive
// writes nothing at all.
//
// An input that starts with "PK" is taken as the archive's bytes. Any other input lists
// entries for libzip to write, separated by NUL bytes: one character for the kind ('f' a
// file, 'x' an executable, 's' a set-id file writable by all, 'd' a folder, 'l' a symbolic
// link), the name up to a line break, then the content (a link's target). Seeds are in
// corpus/, a dictionary in zip_extract.dict.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/updater/archive.hpp"

namespace fs = std::filesystem;

namespace {

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz_zip_extract: %s\n", what);
  std::abort();
}

// The archive libzip writes for the listed entries (empty when it refuses one of them).
std::vector<std::uint8_t> build_archive(std::string_view spec) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_error_fini(&err);
  if (source == nullptr) return {};
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) {
    zip_source_free(source);
    zip_source_free(source);
    return {};
  }
  // libzip copies nothing until it writes the archive, so the contents must outlive this loop.
  std::vector<std::string> contents;
  contents.reserve(spec.size());
  while (!spec.empty()) {
    const std::string_view item = spec.substr(0, spec.find('\0'));
    spec.remove_prefix(std::min(spec.size(), item.size() + 1));
    if (item.empty()) continue;
    const char kind = item.front();
    const std::size_t line = item.find('\n');
    const std::string name(item.substr(1, line == std::string_view::npos ? std::string_view::npos : line - 1));
    contents.emplace_back(line == std::string_view::npos ? std::string_view{} : item.substr(line + 1));
    zip_int64_t index = -1;
    unsigned mode = S_IFREG | 0644;
    if (kind == 'd') {
      index = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      mode = S_IFDIR | 0755;
    } else {
      zip_source_t* data = zip_source_buffer(archive, contents.back().data(), contents.back().size(), 0);
      if (data == nullptr) continue;
      index = zip_file_add(archive, name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) {
        zip_source_free(data);
        continue;
      }
      // Stored, not compressed: a compressor set up for every entry would cost far more than
      // the extraction under test. Compressed entries come from the raw archives.
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
      if (kind == 'x') mode = S_IFREG | 0755;
      if (kind == 's') mode = S_IFREG | 06777;
      if (kind == 'l') mode = S_IFLNK | 0777;
    }
    if (index >= 0) {
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(mode) << 16);
    }
  }
  std::vector<std::uint8_t> bytes;
  if (zip_close(archive) != 0) {
    zip_discard(archive);
  } else if (zip_source_open(source) == 0) {
    zip_source_seek(source, 0, SEEK_END);
    const zip_int64_t length = zip_source_tell(source);
    zip_source_seek(source, 0, SEEK_SET);
    if (length > 0) {
      bytes.resize(static_cast<std::size_t>(length));
      if (zip_source_read(source, bytes.data(), bytes.size()) != length) bytes.clear();
    }
    zip_source_close(source);
  }
  zip_source_free(source);
  return bytes;
}

// Every path under `folder`, which holds nothing but regular files and folders.
std::size_t count_and_check(const fs::path& folder) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    check(fs::is_regular_file(status) || fs::is_directory(status), "extraction made something other than a file");
    if (fs::is_regular_file(status)) {
      const auto perms = status.permissions();
      check((perms & (fs::perms::set_uid | fs::perms::set_gid | fs::perms::others_write)) == fs::perms::none,
            "an extracted file is set-id or writable by others");
    }
    ++count;
  }
  return count;
}

// Every name of an archive that was extracted lies inside the folder.
void check_names(const std::vector<std::uint8_t>& bytes, const fs::path& folder) {
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, nullptr);
  check(source != nullptr, "no memory for an archive");
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, nullptr);
  check(archive != nullptr, "an extracted archive does not open again");
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    check(name != nullptr, "an entry of an extracted archive has no name");
    const fs::path target = (folder / name).lexically_normal();
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
    check(end == folder.end() && rest != target.end(), "an entry was extracted outside the folder");
  }
  zip_discard(archive);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Never destroyed, so that it is still there for the removal at exit.
  static const fs::path* const base_folder = [] {
    std::string pattern = (fs::temp_directory_path() / "fuzz-zip-XXXXXX").string();
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(*base_folder, ec);
    });
    return new fs::path(pattern);
  }();
  const fs::path& base = *base_folder;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> archive;
  if (input.starts_with("PK")) {
    archive.assign(data, data + size);
  } else {
    archive = build_archive(input);
  }

  // The folder is the only thing in `base`, and it starts empty.
  const fs::path folder = base / "out";
  fs::create_directory(folder);
  const auto extracted = plugins::updater::extract_zip(archive, folder);

  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(base)) beside += entry.path() != folder;
  check(beside == 0, "extraction wrote beside its folder");
  const std::size_t made = count_and_check(folder);
  if (!extracted && extracted.error().starts_with("refusing")) check(made == 0, "a refused archive wrote files");
  if (extracted) check_names(archive, folder);
  fs::remove_all(folder);
  return 0;
}
