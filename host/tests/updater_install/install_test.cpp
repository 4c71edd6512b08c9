// The whole install, with stand-in installers: small shell scripts named like Windows
// programs that record the argument vector they were started with.
#include "plugins/updater/install.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/logging.hpp"
#include "updater_install/staged_bytes.hpp"
#include "updater_install/test_files.hpp"
#include "updater_install/test_zip.hpp"

namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// What the install did, in order: log records, the clean-up, the exit.
class Journal {
 public:
  // The mutex guards events_ so records added through the logger and the callbacks cannot
  // interleave with a take().
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(what));
  }
  Args take() {
    std::lock_guard lock(mutex_);
    // Returns everything recorded so far and leaves the journal empty, so each take() sees only
    // what happened since the previous one.
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  Args events_;
};
// Global so that the captureless lambdas built in request() and the logger handed to
// logging::install can both reach it.
Journal journal;

class JournalLogger final : public logging::Logger {
 public:
  // Only records with target "updater" are kept, as "log <level as int> <message>"; kFinished
  // expects the hook message at level 2.
  void log(const logging::Record& r) override {
    if (r.target == "updater")
      journal.add("log " + std::to_string(static_cast<int>(r.level)) + " " + std::string(r.message));
  }
};

class Install : public testing::Test {
 protected:
  // Drops any journal left from an earlier test, points TMPDIR at dir_/tmp so update folders land
  // where update_folder() looks, and clears SYSTEMROOT so only the msiexec test sets it.
  void SetUp() override {
    logging::install(std::make_unique<JournalLogger>());
    journal.take();
    fs::create_directory(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::unsetenv("SYSTEMROOT");
  }
  // Unsets TMPDIR so nothing later writes into this test's folder, which dir_ removes.
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // A script that writes its arguments, each ending in a NUL byte, to `record`.
  std::string recorder(const fs::path& record) const {
    // The record is written to a ".part" file and then renamed, so the waiting test only sees it
    // once all arguments are in it.
    return "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + ".part' && mv '" + record.string() + ".part' '" +
           record.string() + "'\n";
  }

  // Waits for the installer to run, then splits the record at each NUL; since every argument ends
  // in one, an empty argument still gives an entry and no trailing piece is added.
  static Args recorded(const fs::path& record) {
    EXPECT_TRUE(test_files::wait_for_file(record)) << "the installer was not started";
    const std::string text = test_files::read_text(record);
    Args args;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      args.push_back(text.substr(start, end - start));
    }
    return args;
  }

  // The request's package is staged in the temporary directory, as a download leaves it.
  plugins::updater::InstallRequest request(std::span<const std::uint8_t> package,
                                           Args process_args = {"/opt/varenta/varenta"}) {
    plugins::updater::InstallRequest r{.package = test_files::staged(package, dir_ / "tmp")};
    r.product_name = "Varenta";
    r.version = "0.3.0";
    r.process_args = std::move(process_args);
    // The callbacks only journal, so tests can check that clean-up runs before exit and that
    // neither runs when the install fails.
    r.cleanup_before_exit = [] { journal.add("cleanup"); };
    r.exit_process = [](int code) { journal.add("exit " + std::to_string(code)); };
    return r;
  }

  // The one update folder the install made.
  fs::path update_folder() const {
    // Exactly one entry is expected in tmp: the folder the install made.
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1U);
    if (found.empty()) return {};
    EXPECT_TRUE(std::regex_match(found[0].filename().string(), std::regex("Varenta-0\\.3\\.0-updater-[A-Za-z0-9]{6}")))
        << found[0];
    return found[0];
  }

  // How every successful install ends, in this order: the hook log at level 2, clean-up, then exit
  // code 0.
  const Args kFinished = {"log 2 running on_before_exit hook", "cleanup", "exit 0"};
  test_files::TempDir dir_;
};

// The zip tool packs a real executable script; the process arguments include spaces, quotes, a
// trailing backslash, a slash switch and an empty string, and the recorder must receive each
// unchanged after "/ARGS", with the program path left out.
TEST_F(Install, StartsTheNsisInstallerOfAZipThenEnds) {
  test_files::write_file(dir_ / "setup.exe", recorder(dir_ / "argv"));
  fs::permissions(dir_ / "setup.exe", fs::perms::owner_all);
  test_files::write_file(dir_ / "readme.txt", "notes");
  test_files::run("cd " + test_files::quoted(dir_.path()) + " && zip -q package.zip readme.txt setup.exe");

  const auto result = plugins::updater::install(
      request(test_files::read_bytes(dir_ / "package.zip"),
              {"/opt/varenta/varenta", "--open", "my book.epub", "say \"hi\"", "C:\\dir\\", "/x", ""}));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(journal.take(), kFinished);
  EXPECT_EQ(recorded(dir_ / "argv"),
            (Args{"/P", "/R", "/UPDATE", "/ARGS", "--open", "my book.epub", "say \"hi\"", "C:\\dir\\", "/x", ""}));
  const fs::path folder = update_folder();
  EXPECT_EQ(test_files::read_text(folder / "readme.txt"), "notes");  // the folder stays
}

// With only the program path in process_args, Passive mode gives "/P /R /UPDATE /ARGS" and nothing
// after it.
TEST_F(Install, DefaultModeWithoutArgumentsGivesTheFourSwitches) {
  const auto zip = test_zip::make({{"Varenta-setup.exe", recorder(dir_ / "argv"), 0755}}, dir_.path());
  const auto result = plugins::updater::install(request(zip));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(journal.take(), kFinished);
  EXPECT_EQ(recorded(dir_ / "argv"), (Args{"/P", "/R", "/UPDATE", "/ARGS"}));
}

// The recorder is placed at SYSTEMROOT/System32/msiexec.exe; it must get "/i" with the MSI's
// extracted path, the quiet switch, installer_args, then the launch properties with the remaining
// process arguments requoted into a single value.
TEST_F(Install, StartsMsiexecUnderSystemRootForAnMsiInTheZip) {
  fs::create_directories(dir_ / "win/System32");
  test_files::write_file(dir_ / "win/System32/msiexec.exe", recorder(dir_ / "argv"));
  fs::permissions(dir_ / "win/System32/msiexec.exe", fs::perms::owner_all);
  ::setenv("SYSTEMROOT", (dir_ / "win").c_str(), 1);

  const auto zip = test_zip::make({{"Varenta.msi", "msi"}}, dir_.path());
  auto r = request(zip, {"/opt/varenta/varenta", "--open", "my book.epub"});
  r.mode = plugins::updater::InstallMode::Quiet;
  r.installer_args = {"INSTALLDIR=x"};
  const auto result = plugins::updater::install(std::move(r));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(journal.take(), kFinished);
  EXPECT_EQ(recorded(dir_ / "argv"),
            (Args{"/i", (update_folder() / "Varenta.msi").string(), "/quiet", "/promptrestart", "INSTALLDIR=x",
                  "AUTOLAUNCHAPP=True", "LAUNCHAPPARGS=--open \"my book.epub\""}));
}

// A package that is not a zip is written whole into the update folder under product, version and
// an extension chosen by the recognised kind; the bytes there must equal the package.
TEST_F(Install, WritesAnExecutableOrAnMsiPackageUnderItsInstallerName) {
  struct Case {
    std::vector<std::uint8_t> package;
    const char* name;
  };
  for (const Case& c : {Case{{'M', 'Z', 0x90, 0x00, 0x03}, "Varenta-0.3.0-installer.exe"},
                        Case{{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x42}, "Varenta-0.3.0-installer.msi"}}) {
    // Emptying tmp keeps update_folder() seeing only this case's folder.
    fs::remove_all(dir_ / "tmp");
    fs::create_directory(dir_ / "tmp");
    const auto result = plugins::updater::install(request(c.package));
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(journal.take(), kFinished);
    EXPECT_EQ(test_files::read_bytes(update_folder() / c.name), c.package);
  }
}

// Every failure returns before the hook, so the journal stays empty and neither clean-up nor exit
// runs. Only unrecognised bytes fail before an update folder is made; the three zip failures come
// after it.
TEST_F(Install, FailsBeforeTheEndWithoutTouchingTheProcess) {
  struct Case {
    std::vector<std::uint8_t> package;
    std::string error;
    bool folder_made;
  };
  const auto only_upper_case = test_zip::make({{"SETUP.EXE", "x", 0755}, {"notes.txt", "x"}}, dir_.path());
  const auto escaping = test_zip::make({{"setup.exe", "x", 0755}, {"../evil.exe", "x"}}, dir_.path());
  auto broken = only_upper_case;
  // Cutting 10 bytes off the end leaves bytes that still start like the zip but cannot be read as
  // one.
  broken.resize(broken.size() - 10);
  for (const Case& c :
       {Case{{'E', 'L', 'F'}, "invalid updater binary format", false},
        Case{only_upper_case, "binary for the current target not found in the archive", true},
        Case{
            escaping,
            "refusing to extract the archive: the entry \"../evil.exe\" would be written outside the extraction folder",
            true},
        Case{broken, "Not a zip archive", true}}) {
    fs::remove_all(dir_ / "tmp");
    fs::create_directory(dir_ / "tmp");
    const auto result = plugins::updater::install(request(c.package));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(journal.take(), Args{}) << c.error;
    EXPECT_EQ(!fs::is_empty(dir_ / "tmp"), c.folder_made) << c.error;  // a folder made is left behind
    // The escaping entry must not land in tmp, one level above the update folder.
    EXPECT_FALSE(fs::exists(dir_ / "tmp/evil.exe"));
  }
}

}  // namespace
