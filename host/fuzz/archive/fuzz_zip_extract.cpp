// ZIP extraction into a fresh folder: nothing lands outside it, and a refused archive
// writes nothing at all.
//
// An input that starts with "PK" is taken as the archive's bytes. Any other input lists
// entries to write into a stored archive, separated by NUL bytes: one character for the kind ('f' a
// file, 'x' an executable, 's' a set-id file writable by all, 'd' a folder, 'l' a symbolic
// link), the name up to a line break, then the content (a link's target). Seeds are in
// corpus/, a dictionary in zip_extract.dict.
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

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

// Little-endian fields of a ZIP header.
void put16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  put16(out, value & 0xffffu);
  put16(out, value >> 16);
}

// The archive of the listed entries, each stored (not compressed) under the name as given:
// duplicates, "..", absolute names and names no archiver would write all go in as they
// are. Written here rather than by libzip, which refuses some of those names and sets up a
// compressor for every entry (far more work than the extraction under test). Compressed
// entries come from the raw archives among the seeds.
std::vector<std::uint8_t> build_archive(std::string_view spec) {
  struct Written {
    std::string name;
    std::uint32_t crc;
    std::uint32_t size;
    std::uint32_t mode;
    std::uint32_t offset;
  };
  std::vector<std::uint8_t> out;
  out.reserve(2 * spec.size() + 64);
  std::vector<Written> entries;
  while (!spec.empty()) {
    const std::string_view item = spec.substr(0, spec.find('\0'));
    spec.remove_prefix(std::min(spec.size(), item.size() + 1));
    if (item.empty()) continue;
    const char kind = item.front();
    const std::size_t line = item.find('\n');
    std::string name(item.substr(1, line == std::string_view::npos ? std::string_view::npos : line - 1));
    std::string_view content = line == std::string_view::npos ? std::string_view{} : item.substr(line + 1);
    std::uint32_t mode = S_IFREG | 0644;
    switch (kind) {
      case 'd':
        if (!name.ends_with('/')) name += '/';
        mode = S_IFDIR | 0755;
        content = {};
        break;
      case 'x':
        mode = S_IFREG | 0755;
        break;
      case 's':
        mode = S_IFREG | 06777;
        break;
      case 'l':
        mode = S_IFLNK | 0777;
        break;
      default:
        break;
    }
    const auto* bytes = reinterpret_cast<const Bytef*>(content.data());
    const Written entry{.name = std::move(name),
                        .crc = static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(content.size()))),
                        .size = static_cast<std::uint32_t>(content.size()),
                        .mode = mode,
                        .offset = static_cast<std::uint32_t>(out.size())};
    put32(out, 0x04034b50);  // local file header
    put16(out, 20);          // version needed
    put16(out, 0x0800);      // names are UTF-8
    put16(out, 0);           // stored
    put32(out, 0);           // time and date
    put32(out, entry.crc);
    put32(out, entry.size);
    put32(out, entry.size);
    put16(out, static_cast<unsigned>(entry.name.size()));
    put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), content.begin(), content.end());
    entries.push_back(entry);
  }
  const auto directory = static_cast<std::uint32_t>(out.size());
  for (const Written& entry : entries) {
    put32(out, 0x02014b50);      // central directory header
    put16(out, (3u << 8) | 20);  // made on Unix
    put16(out, 20);
    put16(out, 0x0800);
    put16(out, 0);
    put32(out, 0);
    put32(out, entry.crc);
    put32(out, entry.size);
    put32(out, entry.size);
    put16(out, static_cast<unsigned>(entry.name.size()));
    put16(out, 0);  // extra field
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, entry.mode << 16);
    put32(out, entry.offset);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
  }
  const auto count = static_cast<unsigned>(std::min<std::size_t>(entries.size(), 0xffff));
  const auto directory_size = static_cast<std::uint32_t>(out.size()) - directory;
  put32(out, 0x06054b50);  // end of central directory
  put32(out, 0);
  put16(out, count);
  put16(out, count);
  put32(out, directory_size);
  put32(out, directory);
  put16(out, 0);
  return out;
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
    // In memory where the machine offers it: writing and removing the files of every input
    // on disk would take far longer than the extraction under test.
    std::error_code ec;
    const fs::path parent = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
    std::string pattern = (parent / "fuzz-zip-XXXXXX").string();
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
