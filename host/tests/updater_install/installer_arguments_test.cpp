// The pure steps of an install: package recognition, settings, installer parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/updater/install.hpp"
#include "support/windows_command_line.hpp"
#include "updater_install/test_files.hpp"

namespace {
using plugins::updater::InstallMode;
using plugins::updater::PackageKind;
using Args = std::vector<std::string>;

// --- Package recognition --------------------------------------------------------------

struct PackageCase {
  // Only the start of the package is given; bytes after a recognised prefix do not change the
  // result.
  std::vector<std::uint8_t> first_bytes;
  std::optional<PackageKind> kind;  // none: not a package
};

// Prints the bytes readably so a failing case names its input.
void PrintTo(const PackageCase& c, std::ostream* os) {
  *os << test_files::printable(std::string(c.first_bytes.begin(), c.first_bytes.end()));
}

class RecognisePackage : public testing::TestWithParam<PackageCase> {};

TEST_P(RecognisePackage, ByTheFirstBytes) {
  const auto result = plugins::updater::recognise_package(GetParam().first_bytes);
  // A kind means the bytes must be recognised as it; no kind means the fixed error text.
  if (GetParam().kind) {
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, *GetParam().kind);
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "invalid updater binary format");
  }
}

// Refused rows are empty, one byte short of an accepted row, reversed, or unlike any accepted row,
// so each accepted prefix must be present in full; two bytes 'M','Z' are already enough for Nsis.
INSTANTIATE_TEST_SUITE_P(
    Table, RecognisePackage,
    testing::Values(PackageCase{{0x50, 0x4B, 0x03, 0x04, 0x14}, PackageKind::Zip},
                    PackageCase{{0x50, 0x4B, 0x05, 0x06}, PackageKind::Zip},
                    PackageCase{{0x50, 0x4B, 0x07, 0x08}, PackageKind::Zip},
                    PackageCase{{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}, PackageKind::Zip},
                    PackageCase{{'M', 'Z'}, PackageKind::Nsis}, PackageCase{{'M', 'Z', 0x90, 0x00}, PackageKind::Nsis},
                    PackageCase{{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0x00}, PackageKind::Msi},
                    PackageCase{{}, std::nullopt}, PackageCase{{'M'}, std::nullopt},
                    PackageCase{{'Z', 'M'}, std::nullopt}, PackageCase{{0x50, 0x4B, 0x03}, std::nullopt},
                    PackageCase{{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}, std::nullopt},
                    PackageCase{{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, std::nullopt},
                    PackageCase{{0x7F, 'E', 'L', 'F'}, std::nullopt}));

// --- The "windows" settings ----------------------------------------------------------

TEST(ReadWindowsSettings, AcceptsBothCasesAndDefaultsToPassive) {
  struct Case {
    const char* json;
    InstallMode mode;
    Args installer_args;
  };
  // Keys are accepted in camelCase or with hyphens, unknown keys such as "other" are ignored, and
  // an empty object gives Passive with no installer arguments.
  for (const Case& c :
       {Case{"{}", InstallMode::Passive, {}}, Case{R"({"installMode":"quiet"})", InstallMode::Quiet, {}},
        Case{R"({"install-mode":"basicUi"})", InstallMode::BasicUi, {}},
        Case{
            R"({"installMode":"passive","installerArgs":["/D=C:\\x","-y"]})", InstallMode::Passive, {"/D=C:\\x", "-y"}},
        Case{R"({"installer-args":[],"other":1})", InstallMode::Passive, {}}}) {
    const auto settings = plugins::updater::read_windows_settings(nlohmann::json::parse(c.json));
    ASSERT_TRUE(settings.ok()) << c.json << ": " << settings.error();
    EXPECT_EQ(settings->install_mode, c.mode) << c.json;
    EXPECT_EQ(settings->installer_args, c.installer_args) << c.json;
  }
}

// Messages are compared exactly: an unknown mode lists the three accepted values, mode names are
// case-sensitive, a wrong JSON type is named, both spellings of one key are reported as a
// duplicate under its camelCase name, and a non-object top level is refused.
TEST(ReadWindowsSettings, NamesWhatIsWrong) {
  struct Case {
    const char* json;
    const char* error;
  };
  for (const Case& c :
       {Case{R"({"installMode":"silent"})", "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
        Case{R"({"installMode":"BasicUi"})",
             "unknown variant `BasicUi`, expected one of `basicUi`, `quiet`, `passive`"},
        Case{R"({"installMode":1})", "invalid type: number, expected an install mode"},
        Case{R"({"installerArgs":"/S"})", "invalid type: string, expected a sequence"},
        Case{R"({"installerArgs":["/S",2]})", "invalid type: number, expected a string"},
        Case{R"({"installMode":"quiet","install-mode":"quiet"})", "duplicate field `installMode`"},
        Case{R"([])", "invalid type: array, expected struct WindowsSettings"}}) {
    const auto settings = plugins::updater::read_windows_settings(nlohmann::json::parse(c.json));
    ASSERT_FALSE(settings.ok()) << c.json;
    EXPECT_EQ(settings.error(), c.error);
  }
}

// --- NSIS parameters -------------------------------------------------------------------

struct NsisCase {
  InstallMode mode;
  // As in install_test, the program path is dropped before the arguments reach the installer.
  Args arguments;  // the process's, without the program
  Args installer_args;
  std::string parameters;
};

// Prints the expected parameters so a failing row is recognisable.
void PrintTo(const NsisCase& c, std::ostream* os) { *os << test_files::printable(c.parameters); }

class NsisParameters : public testing::TestWithParam<NsisCase> {};

TEST_P(NsisParameters, AreTheModeUpdateArgsAndQuotedArguments) {
  const NsisCase& c = GetParam();
  // The result is the mode's switches, "/UPDATE /ARGS", the process arguments quoted for a Windows
  // command line, then installer_args.
  EXPECT_EQ(plugins::updater::nsis_parameters(c.mode, c.arguments, c.installer_args), c.parameters);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NsisParameters,
    testing::Values(
        NsisCase{InstallMode::Passive, {}, {}, "/P /R /UPDATE /ARGS"},
        NsisCase{InstallMode::Quiet, {}, {}, "/S /R /UPDATE /ARGS"},
        NsisCase{InstallMode::BasicUi, {}, {}, "/UPDATE /ARGS"},
        NsisCase{InstallMode::Passive, {"--open", "my book.epub"}, {}, R"(/P /R /UPDATE /ARGS --open "my book.epub")"},
        NsisCase{InstallMode::Passive, {"a\tb", "/x", ""}, {}, "/P /R /UPDATE /ARGS \"a\tb\" \"/x\" \"\""},
        NsisCase{InstallMode::Passive, {"say \"hi\"", R"(q\"x)"}, {}, R"(/P /R /UPDATE /ARGS "say \"hi\"" q\\\"x)"},
        NsisCase{
            InstallMode::Passive, {R"(C:\dir\)", R"(C:\my dir\)"}, {}, R"(/P /R /UPDATE /ARGS C:\dir\ "C:\my dir\\")"},
        // Configured arguments come last, as they are.
        NsisCase{InstallMode::Quiet,
                 {"a b"},
                 {"/D=C:\\Program Files\\Varenta", "/NCRC"},
                 R"(/S /R /UPDATE /ARGS "a b" /D=C:\Program Files\Varenta /NCRC)"}));

// --- msiexec parameters ----------------------------------------------------------------

struct MsiCase {
  InstallMode mode;
  Args arguments;
  Args installer_args;
  std::string parameters;
};

// find(".msi") + 6 skips the four characters of the extension, the closing quote and the space,
// leaving what follows the package path.
void PrintTo(const MsiCase& c, std::ostream* os) {
  *os << test_files::printable(c.parameters.substr(c.parameters.find(".msi") + 6));
}

class MsiParameters : public testing::TestWithParam<MsiCase> {};

TEST_P(MsiParameters, AreTheMsiexecForm) {
  const MsiCase& c = GetParam();
  const std::string parameters = plugins::updater::msi_parameters(
      c.mode, "C:\\Temp\\Varenta-0.3.0-updater-Ab3dE9\\Varenta-0.3.0-installer.msi", c.arguments, c.installer_args);
  EXPECT_EQ(parameters, c.parameters);

  // msiexec reads the value of a quoted property up to the lone closing quote, a doubled
  // quote standing for one; the application then splits it by the usual rules.
  const std::string property = "LAUNCHAPPARGS=\"";
  // Starts just after the opening quote of the last LAUNCHAPPARGS; the loop stops one short of the
  // end, leaving the closing quote out.
  const std::size_t start = parameters.rfind(property) + property.size();
  ASSERT_EQ(parameters.back(), '"');
  std::string value;
  // Undoes msiexec's quoting: each quote inside the value must be followed by a second one, which
  // is skipped, so `""my book.epub""` becomes `"my book.epub"`.
  for (std::size_t i = start; i + 1 < parameters.size(); ++i) {
    value.push_back(parameters[i]);
    if (parameters[i] == '"') {
      // The second quote must not be the final closing one, or the first would be a lone quote
      // ending the value early.
      ASSERT_TRUE(i + 2 < parameters.size() && parameters[i + 1] == '"') << "lone quote at " << i;
      ++i;
    }
  }
  // Splitting the recovered value by Windows rules must give back the original arguments, so both
  // layers of quoting round-trip.
  EXPECT_EQ(support::split_windows_command_line(value), c.arguments);
}

// Every expected string starts with "/i" and the quoted package path.
constexpr const char* kPackage = R"(/i "C:\Temp\Varenta-0.3.0-updater-Ab3dE9\Varenta-0.3.0-installer.msi")";

// Passive maps to /passive, Quiet to /quiet, BasicUi to /qb+; installer_args go between
// /promptrestart and AUTOLAUNCHAPP, and no arguments gives an empty quoted LAUNCHAPPARGS. In the
// last row the empty argument's "" is doubled to four quotes, followed by the closing one.
INSTANTIATE_TEST_SUITE_P(
    Table, MsiParameters,
    testing::Values(
        MsiCase{InstallMode::Passive,
                {},
                {},
                std::string(kPackage) + R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
        MsiCase{InstallMode::Quiet,
                {},
                {},
                std::string(kPackage) + R"( /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
        MsiCase{InstallMode::BasicUi,
                {"--open"},
                {"INSTALLDIR=D:\\V"},
                std::string(kPackage) +
                    R"( /qb+ /promptrestart INSTALLDIR=D:\V AUTOLAUNCHAPP=True LAUNCHAPPARGS="--open")"},
        MsiCase{
            InstallMode::Passive,
            {"my book.epub", "say \"hi\"", R"(C:\my dir\)", ""},
            {},
            std::string(kPackage) +
                R"( /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="""my book.epub"" ""say \""hi\"""" ""C:\my dir\\"" """"")"}));

// With a system root the program is <root>/System32/msiexec.exe; without one it is only the bare
// file name.
TEST(MsiexecProgram, IsUnderSystemRootOrFoundByName) {
  EXPECT_EQ(plugins::updater::msiexec_program(std::string_view("/win")),
            std::filesystem::path("/win/System32/msiexec.exe"));
  EXPECT_EQ(plugins::updater::msiexec_program(std::nullopt), std::filesystem::path("msiexec.exe"));
}

}  // namespace
