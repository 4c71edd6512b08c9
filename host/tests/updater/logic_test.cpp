// The updater's pure pieces: settings, endpoint addresses, release descriptions, the
// version rule, the platform choice and the download's small readers.

#include <gtest/gtest.h>

#include <chrono>

#include "config/config.hpp"
#include "plugins/updater/download.hpp"
#include "plugins/updater/endpoint.hpp"
#include "plugins/updater/release.hpp"
#include "plugins/updater/settings.hpp"

namespace {

using namespace plugins::updater;
using nlohmann::json;
using nlohmann::ordered_json;

// The exact text read_settings gives when an endpoint's scheme is not https. Several cases compare
// against it, so any change in that wording must be made here too.
constexpr const char* kHttpsRule = "The configured updater endpoint must use a secure protocol like `https`.";

// Every endpoint and platform test starts from this context. The expectations below show it fills
// target "windows", arch "x86_64", bundle type "nsis" and current version 0.2.1.
UpdaterContext windows() { return windows_release_context(config::make_package_info()); }

TEST(Settings, ReadsCamelAndKebabKeys) {
  // The same checks run over two spellings of every key, camelCase and kebab-case, so both must
  // land in the same fields. dangerousInsecureTransportProtocol is absent from both texts and must
  // default to false.
  for (
      const char* text : {
          R"({"endpoints":["https://u.example/x"],"pubkey":"KEY","windows":{"installMode":"quiet","installerArgs":["/A"]},
               "dangerousAcceptInvalidCerts":true,"dangerousAcceptInvalidHostnames":true})",
          R"({"endpoints":["https://u.example/x"],"pubkey":"KEY","windows":{"install-mode":"quiet","installer-args":["/A"]},
               "dangerous-accept-invalid-certs":true,"dangerous-accept-invalid-hostnames":true})",
      }) {
    const auto object = ordered_json::parse(text);
    auto s = read_settings(&object);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->endpoints, std::vector<std::string>{"https://u.example/x"});
    EXPECT_EQ(s->pubkey, "KEY");
    EXPECT_EQ(s->install_mode, InstallMode::Quiet);
    EXPECT_EQ(s->installer_args, std::vector<std::string>{"/A"});
    EXPECT_TRUE(s->dangerous_accept_invalid_certs);
    EXPECT_TRUE(s->dangerous_accept_invalid_hostnames);
    EXPECT_FALSE(s->dangerous_insecure_transport_protocol);
  }
  // Only pubkey is required: with nothing else set, the endpoint list is empty and the install
  // mode defaults to Passive.
  const auto minimal = ordered_json::parse(R"({"pubkey":"KEY"})");
  auto s = read_settings(&minimal);
  ASSERT_TRUE(s.ok());
  EXPECT_TRUE(s->endpoints.empty());
  EXPECT_EQ(s->install_mode, InstallMode::Passive);
}

TEST(Settings, TheCompiledConfigurationReads) {
  const auto c = config::make_config();
  // Reads the updater section of the configuration compiled into the program, so an edit there
  // that no longer parses fails here. The test also pins one endpoint and a 152-character public
  // key.
  auto s = read_settings(c.plugin("updater"));
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(s->endpoints.size(), 1u);
  EXPECT_EQ(s->pubkey.size(), 152u);
}

TEST(Settings, RefusesBadShapesAndInsecureEndpoints) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Each case pins the exact error text. The first three show that every endpoint is checked, not
  // just the first, and that an upper-case HTTP scheme is refused too.
  for (const Case& c : {
           Case{R"({"endpoints":["http://u.example/x"],"pubkey":"K"})", kHttpsRule},
           Case{R"({"endpoints":["https://u.example/x","ftp://u.example/y"],"pubkey":"K"})", kHttpsRule},
           Case{R"({"endpoints":["HTTP://u.example/x"],"pubkey":"K"})", kHttpsRule},
           Case{R"({"endpoints":[]})", "missing field `pubkey`"},
           Case{R"({"endpoints":"https://u.example","pubkey":"K"})",
                "invalid type: string \"https://u.example\", expected a sequence"},
           Case{R"({"pubkey":"K","windows":{"installMode":"loud"}})",
                "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
           Case{R"({"pubkey":"K","dangerousAcceptInvalidCerts":1})", "invalid type: number, expected a boolean"},
       }) {
    const auto object = ordered_json::parse(c.json);
    auto s = read_settings(&object);
    ASSERT_FALSE(s.ok()) << c.json;
    EXPECT_EQ(s.error(), c.error);
  }
  // Setting dangerousInsecureTransportProtocol lifts the https rule, so the same http endpoint is
  // now accepted.
  const auto insecure = ordered_json::parse(
      R"({"endpoints":["http://u.example/x"],"pubkey":"K","dangerousInsecureTransportProtocol":true})");
  EXPECT_TRUE(read_settings(&insecure).ok());
  // A null object reads like an empty one, so it fails on the missing pubkey.
  EXPECT_EQ(read_settings(nullptr).error(), "missing field `pubkey`");
}

TEST(Endpoint, FillsEncodedFormsThenPlainOnes) {
  UpdaterContext c = windows();
  // Placeholders come in a plain form, {{name}}, and a percent-encoded form, %7B%7Bname%7D%7D.
  // Both forms are filled from the context.
  EXPECT_EQ(fill_endpoint("https://u.example/desktop/latest/{{target}}.json", c),
            "https://u.example/desktop/latest/windows.json");
  EXPECT_EQ(
      fill_endpoint("https://u.example/%7B%7Btarget%7D%7D/{{arch}}/%7B%7Bbundle_type%7D%7D?v={{current_version}}", c),
      "https://u.example/windows/x86_64/nsis?v=0.2.1");
  // A version with build metadata has its '+' written as %2B. With no installer kind, bundle_type
  // becomes "unknown". A placeholder that appears twice is filled both times.
  c.current_version = *support::Version::parse("1.0.0-rc.1+build.5");
  c.installer_kind.reset();
  c.target = "custom";
  EXPECT_EQ(fill_endpoint("https://u.example/{{target}}/{{bundle_type}}/{{current_version}}/{{current_version}}", c),
            "https://u.example/custom/unknown/1.0.0-rc.1%2Bbuild.5/1.0.0-rc.1%2Bbuild.5");
  // The plain forms are replaced after every encoded one, so they fill what a value brought in.
  c.target = "{{arch}}";
  EXPECT_EQ(fill_endpoint("https://u.example/%7B%7Btarget%7D%7D", c), "https://u.example/x86_64");
}

// A page's target with many placeholders in it is filled in one pass each: in place, every
// replacement moved the rest of the text, and this target took minutes.
TEST(Endpoint, ATargetFullOfPlaceholdersIsFilledInLinearTime) {
  UpdaterContext c = windows();
  std::string target;
  // 200,000 copies of {{bundle_type}} inside the target. Each copy must end up as "nsis", which
  // shows the target is put in before the bundle_type placeholders are filled.
  for (int i = 0; i < 200'000; ++i) target += "{{bundle_type}}";
  c.target = target;
  const auto start = std::chrono::steady_clock::now();
  const std::string url = fill_endpoint("https://u.example/{{target}}", c);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Worked size: the 18-character prefix plus 200,000 × 4 characters gives 800,018.
  EXPECT_EQ(url.size(), std::string("https://u.example/").size() + 200'000 * std::string("nsis").size());
  EXPECT_EQ(url.substr(url.size() - 8), "nsisnsis");
}

TEST(Endpoint, AnAddressThatDoesNotParseGivesTheParsersDescription) {
  // endpoint_url fills the placeholders, then parses the result. Only the error's presence is
  // checked, since its wording comes from the parser. A literal IP with a port passes through
  // unchanged.
  auto url = endpoint_url("not a url {{target}}", windows());
  ASSERT_FALSE(url.ok());
  EXPECT_FALSE(url.error().empty());
  auto good = endpoint_url("https://127.0.0.1:8443/desktop/latest/{{target}}.json", windows());
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(*good, "https://127.0.0.1:8443/desktop/latest/windows.json");
}

TEST(Release, ReadsVersionsDatesAndDownloads) {
  // "vv0.3.0" reads as 0.3.0, so leading v's are dropped before the version is read. Unknown keys
  // such as "extra" are ignored, and pub_date is read as an RFC 3339 time.
  auto r = read_release(json::parse(R"({"version":"vv0.3.0","notes":"New","pub_date":"2024-05-01T12:00:00Z",
                                        "url":"https://d.example/p.zip","signature":"SIG","extra":1})"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->version.to_string(), "0.3.0");
  EXPECT_EQ(r->notes, "New");
  ASSERT_TRUE(r->pub_date);
  EXPECT_EQ(r->pub_date->month, 5);
  EXPECT_FALSE(r->platforms);
  EXPECT_EQ(r->download, (Download{"https://d.example/p.zip", "SIG"}));

  // The version can come from "name" when "version" is absent. With platforms present, a number in
  // the top-level url does not fail the read.
  auto named = read_release(
      json::parse(R"({"name":"v1.2.3","platforms":{"linux-x86_64":{"url":"https://d.example/a","signature":"S"}},
                                            "url":7})"));
  ASSERT_TRUE(named.ok()) << named.error();
  EXPECT_EQ(named->version.to_string(), "1.2.3");
  ASSERT_TRUE(named->platforms);
  EXPECT_EQ(named->platforms->at("linux-x86_64").signature, "S");
  EXPECT_FALSE(named->pub_date);
  EXPECT_FALSE(named->notes);
}

TEST(Release, ReportsEachShapeError) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Checks come in a set order. A release with no platforms must have url before signature. A
  // missing url reads differently at the top level ("was not set on the updater response") than
  // inside a platform entry ("missing field").
  for (const Case& c : {
           Case{R"({"notes":"x","url":"https://d.example/a","signature":"S"})", "missing field `version`"},
           Case{R"({"version":3})", "invalid type: number, expected a string"},
           Case{R"([1,2])", "invalid type: array, expected a release description object"},
           Case{R"({"version":"0.3"})", "unexpected end of input while parsing patch version number"},
           Case{R"({"version":"0.3.0","signature":"S"})", "the `url` field was not set on the updater response"},
           Case{R"({"version":"0.3.0"})", "the `url` field was not set on the updater response"},
           Case{R"({"version":"0.3.0","url":"https://d.example/a"})",
                "the `signature` field was not set on the updater response"},
           Case{R"({"version":"0.3.0","pub_date":"2024-13-01T00:00:00Z","url":"https://d.example/a","signature":"S"})",
                "invalid value for `pub_date`: the 'month' component is out of range"},
           Case{R"({"version":"0.3.0","notes":false,"url":"https://d.example/a","signature":"S"})",
                "invalid type: boolean, expected a string"},
           Case{R"({"version":"0.3.0","platforms":[]})", "invalid type: array, expected a map"},
           Case{R"({"version":"0.3.0","platforms":{"k":{"signature":"S"}}})", "missing field `url`"},
           Case{R"({"version":"0.3.0","platforms":{"k":{"url":"https://d.example/a"}}})", "missing field `signature`"},
           Case{R"({"version":"0.3.0","platforms":{"k":"x"}})",
                "invalid type: string \"x\", expected a platform entry object"},
       }) {
    auto r = read_release(json::parse(c.json));
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_EQ(r.error(), c.error) << c.json;
  }
  // A relative URL is refused; the test pins no wording for it.
  EXPECT_FALSE(read_release(json::parse(R"({"version":"0.3.0","url":"relative/path","signature":"S"})")).ok());
}

TEST(VersionRule, NewerAndDifferent) {
  const auto current = *support::Version::parse("0.2.1");
  struct Case {
    const char* release;
    bool newer, different;
  };
  // Worked rows: 0.2.1+1 counts as newer than 0.2.1, because build metadata ranks above none in
  // the total order. 0.2.1-beta ranks below 0.2.1, so it is only different. 0.2.2-alpha is above
  // 0.2.1 and counts as both.
  for (const Case& c : {Case{"0.3.0", true, true}, Case{"0.2.1", false, false}, Case{"0.2.1-beta", false, true},
                        Case{"0.2.1+1", true, true}, Case{"0.2.0", false, true}, Case{"0.2.2-alpha", true, true}}) {
    const auto release = *support::Version::parse(c.release);
    EXPECT_EQ(is_update(current, release, VersionRule::Newer), c.newer) << c.release;
    EXPECT_EQ(is_update(current, release, VersionRule::Different), c.different) << c.release;
  }
}

TEST(PlatformChoice, KeysOverrideAndFallbackText) {
  // Wraps a platforms object into a release at version 0.3.0 and dereferences the result, so each
  // text must read successfully.
  const auto release = [](const char* platforms) {
    return *read_release(json::parse(std::string(R"({"version":"0.3.0","platforms":)") + platforms + "}"));
  };
  UpdaterContext c = windows();
  // The most specific key, target-arch-bundle, is tried first, then target-arch.
  EXPECT_EQ(target_keys(c), (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));

  const auto both = release(R"({"windows-x86_64":{"url":"https://d.example/b","signature":"B"},
                                "windows-x86_64-nsis":{"url":"https://d.example/a","signature":"A"}})");
  // The nsis entry wins even though it comes second in the JSON, so key priority, not object
  // order, decides.
  EXPECT_EQ(choose_download(both, c)->signature, "A");
  const auto second = release(R"({"windows-x86_64":{"url":"https://d.example/b","signature":"B"}})");
  EXPECT_EQ(choose_download(second, c)->signature, "B");
  const auto neither = release(R"({"linux-x86_64":{"url":"https://d.example/c","signature":"C"}})");
  // On a miss, the message lists every key that was tried, in priority order.
  EXPECT_EQ(choose_download(neither, c).error(),
            "None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the response "
            "`platforms` object");

  c.target = "linux-x86_64";
  // With these two targets the target text itself is the only key. A miss then gives the
  // single-platform message instead of the fallback list.
  EXPECT_EQ(choose_download(neither, c)->signature, "C");
  c.target = "windows-x86_64";
  EXPECT_EQ(choose_download(neither, c).error(),
            "the platform `windows-x86_64` was not found in the response `platforms` object");

  c = windows();
  c.installer_kind.reset();
  // Without an installer kind, the bundle-specific key is not tried, leaving just target-arch.
  EXPECT_EQ(target_keys(c), std::vector<std::string>{"windows-x86_64"});
  EXPECT_EQ(choose_download(neither, c).error(),
            "None of the fallback platforms `[\"windows-x86_64\"]` were found in the response `platforms` object");
}

TEST(DownloadReaders, ReasonPhrasesAndContentLength) {
  // Known status codes map to their standard phrases, 418 included. An unlisted code such as 599
  // gives an empty string.
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(reason_phrase(418), "I'm a teapot");
  EXPECT_EQ(reason_phrase(599), "");
  EXPECT_EQ(parse_content_length("0"), 0u);
  EXPECT_EQ(parse_content_length("104857600"), 104857600u);
  EXPECT_EQ(parse_content_length("18446744073709551615"), UINT64_MAX);
  // Only plain decimal digits are accepted. Signs, spaces, a decimal point, hex, empty text and
  // one past UINT64_MAX all give no value.
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1.0", "0x10", "18446744073709551616"}) {
    EXPECT_FALSE(parse_content_length(bad)) << bad;
  }
}

TEST(Headers, ValidationAndLookup) {
  // Header values may contain spaces and tabs and may be empty. A name with a space, or an empty
  // name, is refused, as is a value carrying CR LF.
  EXPECT_TRUE(validate_header({"X-Token", "a b\tc"}).ok());
  EXPECT_TRUE(validate_header({"X-Empty", ""}).ok());
  EXPECT_EQ(validate_header({"Bad Name", "v"}).error(), "invalid HTTP header name");
  EXPECT_EQ(validate_header({"", "v"}).error(), "invalid HTTP header name");
  EXPECT_EQ(validate_header({"X", "line\r\nInjected: 1"}).error(), "failed to parse header value");
  // has_header matches whole names, ignoring case: "accept" finds Accept, "Accepts" does not.
  EXPECT_TRUE(has_header({{"accept", "x"}}, "Accept"));
  EXPECT_FALSE(has_header({{"Accepts", "x"}}, "Accept"));
}

}  // namespace
