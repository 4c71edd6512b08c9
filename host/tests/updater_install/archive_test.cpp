/*
 * Tests the updater's archive handling against real files in temporary folders: the check on entry
 * names, zip extraction with file modes, refusal of archives that would write outside the target
 * or through a symbolic link, a truncated archive, the choice of an installer among extracted
 * files, and the naming of fresh update folders. Zip bytes come from test_zip::make, and
 * extraction is checked by comparing a recursive listing of the output folder with the expected
 * names, so any extra file or folder written would make the sets differ.
 */
#include "plugins/updater/archive.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "plugins/updater/install.hpp"
#include "updater_install/test_files.hpp"
#include "updater_install/test_zip.hpp"

namespace {
namespace fs = std::filesystem;

// Collects every path below `folder`, files and directories alike, relative to it, so
// "deep/er/data.bin" also yields "deep" and "deep/er"; a set makes the order of the directory walk
// irrelevant.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(fs::relative(entry.path(), folder).string());
  }
  return names;
}

// The first list must be refused: empty, rooted on either separator, drive-prefixed even without a
// separator, or climbing above the start through ".." with either separator. The second list shows
// ".." only counts as a whole component ("..x", "x..", "...", "a/..b/c" pass), and that a colon
// passes unless it follows a single letter at the start ("c:x.exe" refused, "ab:c" and "1:x"
// allowed).
TEST(EntryNameEscapes, RefusesAbsoluteAndParentNames) {
  for (const char* name : {"", "/etc/passwd", "\\Windows\\x.exe", "C:\\x.exe", "c:x.exe", "..", "../x", "a/../../x",
                           "a/..", "a\\..\\..\\x", "..\\x"}) {
    EXPECT_TRUE(plugins::updater::entry_name_escapes(name)) << name;
  }
  for (const char* name :
       {"setup.exe", "a/b/c.txt", "dir/", "./x", "..x", "x..", "a/..b/c", "a/b../c", "...", "ab:c", "1:x"}) {
    EXPECT_FALSE(plugins::updater::entry_name_escapes(name)) << name;
  }
}

// The archive mixes an explicit directory entry, a file whose parent folders have no entries of
// their own, and a 200000-byte body; the listing must still hold the implied "deep" and "deep/er".
TEST(ExtractZip, WritesEveryEntryWithItsMode) {
  test_files::TempDir dir;
  fs::create_directory(dir / "out");
  const auto zip = test_zip::make({{"setup.exe", "#!/bin/sh\n", 0755},
                                   {"docs/", ""},
                                   {"docs/readme.txt", "read me", 0644},
                                   {"deep/er/data.bin", std::string(200000, 'x'), 04777}},
                                  dir.path());
  const auto result = plugins::updater::extract_zip(zip, dir / "out");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(listing(dir / "out"),
            (std::set<std::string>{"setup.exe", "docs", "docs/readme.txt", "deep", "deep/er", "deep/er/data.bin"}));
  EXPECT_EQ(test_files::read_text(dir / "out/docs/readme.txt"), "read me");
  EXPECT_EQ(test_files::read_text(dir / "out/deep/er/data.bin"), std::string(200000, 'x'));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "out/setup.exe").c_str(), &st), 0);
  // A plain 0755 mode comes through unchanged.
  EXPECT_EQ(st.st_mode & 07777, 0755U);
  ASSERT_EQ(::stat((dir / "out/deep/er/data.bin").c_str(), &st), 0);
  // 04777 was requested, yet the bits in mask 07002 must be clear: the set-id bits and write for
  // others are dropped even when the archive asks for them.
  EXPECT_EQ(st.st_mode & 07002, 0U) << "no set-id bit, no write for others";
}

TEST(ExtractZip, RefusesAnArchiveThatWouldWriteOutsideAndWritesNothing) {
  test_files::TempDir dir;
  struct Case {
    test_zip::Entry entry;
    std::string error;
  };
  // An absolute path into the test folder, one level above "out", used as an entry name.
  const std::string outside = (dir / "outside.txt").string();
  const std::vector<Case> cases = {
      {{"../outside.txt", "x"},
       "refusing to extract the archive: the entry \"../outside.txt\" would be written outside the extraction folder"},
      {{"sub/../../outside.txt", "x"},
       "refusing to extract the archive: the entry \"sub/../../outside.txt\" would be written outside the extraction "
       "folder"},
      {{outside, "x"},
       "refusing to extract the archive: the entry \"" + outside + "\" would be written outside the extraction folder"},
      {{"link", dir.path().string(), 0777, true},
       "refusing to extract the archive: the entry \"link\" is a symbolic link"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh, empty "out" so leftovers from an earlier case cannot hide or
    // fake a write.
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
    // A harmless entry first, and one that would use the link after.
    const auto zip = test_zip::make({{"first.txt", "1"}, c.entry, {"link/outside.txt", "x"}}, dir.path());
    // "first.txt" comes before the bad entry, so an empty "out" afterwards shows the whole archive
    // is checked before anything is written, rather than extraction stopping midway.
    const auto result = plugins::updater::extract_zip(zip, dir / "out");
    ASSERT_FALSE(result.ok()) << c.entry.name;
    EXPECT_EQ(result.error(), c.error);
    EXPECT_TRUE(fs::is_empty(dir / "out")) << c.entry.name;
    // Neither the escaping names nor "link/outside.txt", which would go through a link to the test
    // folder, may create outside.txt.
    EXPECT_FALSE(fs::exists(dir / "outside.txt")) << c.entry.name;
  }
}

TEST(ExtractZip, ReportsABrokenArchive) {
  test_files::TempDir dir;
  auto zip = test_zip::make({{"setup.exe", std::string(1000, 'a')}}, dir.path());
  zip.resize(zip.size() - 30);  // the end of the central directory is gone
  const auto result = plugins::updater::extract_zip(zip, dir.path());
  ASSERT_FALSE(result.ok());
  // The message is compared exactly, so any change in its wording breaks this test.
  EXPECT_EQ(result.error(), "Not a zip archive");
}

// Each decoy fails for a reason the names show: wrong letter case ("SETUP.EXE", "setup.Msi"), no
// dot ("exe"), another last extension, a name that is only the extension, a match only inside a
// subfolder, or a directory with an installer-like name.
TEST(FindInstaller, TakesAnExactExeOrMsiExtensionAtTheTop) {
  test_files::TempDir dir;
  for (const char* name : {"readme.txt", "SETUP.EXE", "setup.Msi", "exe", "setup.exe.txt", ".exe"}) {
    test_files::write_file(dir / name, "");
  }
  fs::create_directories(dir / "sub");
  test_files::write_file(dir / "sub/inner.exe", "");
  // Folders named like installers are not installers.
  fs::create_directories(dir / "tools.exe");
  fs::create_directories(dir / "redist.msi");
  const auto none = plugins::updater::find_installer(dir.path());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "binary for the current target not found in the archive");

  // The .msi is the only candidate here and is removed before the .exe is added, so each check
  // sees a single installer; the test shows nothing about which wins when both exist.
  test_files::write_file(dir / "Varenta.msi", "");
  auto msi = plugins::updater::find_installer(dir.path());
  ASSERT_TRUE(msi.ok()) << msi.error();
  EXPECT_EQ(msi->kind, plugins::updater::PackageKind::Msi);
  EXPECT_EQ(msi->path, dir / "Varenta.msi");

  fs::remove(dir / "Varenta.msi");
  test_files::write_file(dir / "Varenta-setup.exe", "");
  auto exe = plugins::updater::find_installer(dir.path());
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(exe->kind, plugins::updater::PackageKind::Nsis);
  EXPECT_EQ(exe->path, dir / "Varenta-setup.exe");
}

// Fifty calls in one parent must each create a new directory named product-version-updater- plus
// six alphanumerics; a set size of 50 shows no name repeated.
TEST(MakeUpdateFolder, NamesAFreshFolderWithSixRandomCharacters) {
  test_files::TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    const auto folder = plugins::updater::make_update_folder(dir.path(), "Varenta", "0.3.0");
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_TRUE(fs::is_directory(*folder));
    EXPECT_EQ(folder->parent_path(), dir.path());
    const std::string name = folder->filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("Varenta-0\\.3\\.0-updater-[A-Za-z0-9]{6}"))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50U);
  // A parent that does not exist fails with the system error text in the form "... (os error 2)".
  const auto missing = plugins::updater::make_update_folder(dir / "missing", "Varenta", "0.3.0");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
