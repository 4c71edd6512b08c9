// The update check against a real HTTPS server on loopback, with a test certificate
// authority that the client trusts and full certificate verification.

#include "plugins/updater/check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "config/config.hpp"
#include "support/logging.hpp"
#include "updater/test_server.hpp"

namespace {

using namespace plugins::updater;
using updater_test::Reply;
using updater_test::Server;

// Keeps every record the updater writes.
class Recorder final : public logging::Logger {
 public:
  // Records can come from a thread other than the test's, such as the std::async check in the stop
  // test, so the list is locked. Only records with the "updater" target are kept.
  void log(const logging::Record& r) override {
    std::lock_guard lock(mutex_);
    if (r.target == "updater") lines_.push_back({r.level, std::string(r.message)});
  }
  // Returns the records so far and leaves the list empty, so each test reads only the lines
  // written since its last take().
  std::vector<std::pair<logging::Level, std::string>> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<logging::Level, std::string>> lines_;
};

// Installs the recorder into the global logging the first time it is called. The static
// initialiser runs once, and later calls return the same pointer. logging keeps ownership, so the
// pointer remains usable.
Recorder* recorder() {
  static Recorder* installed = [] {
    auto owned = std::make_unique<Recorder>();
    Recorder* raw = owned.get();
    logging::install(std::move(owned));
    return raw;
  }();
  return installed;
}

// Builds a complete description with version, notes, url and signature. more is pasted in before
// the closing brace, so it must start with a comma: offer("0.3.0", ",\"x\":1") ends with
// "signature":"SIG","x":1}.
std::string offer(const std::string& version, const std::string& more = "") {
  return R"({"version":")" + version + R"(","notes":"Notes","url":"https://127.0.0.1/p.zip","signature":"SIG")" + more +
         "}";
}
Reply ok(std::string body) { return Reply{.status = 200, .body = std::move(body)}; }
// A reply with the given status and no body.
Reply status(int code) { return Reply{.status = code}; }

class CheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { https_ = new updater_test::LoopbackHttps("IP:127.0.0.1,DNS:localhost"); }
  static void TearDownTestSuite() { delete https_; }
  // Discards records left by earlier tests. The first call also installs the recorder.
  void SetUp() override { (void)recorder()->take(); }

  // Serves the replies at fresh endpoints, in order, and answers the endpoint templates.
  std::vector<std::string> serve(const std::vector<Reply>& replies) {
    // Static across tests, so every path served is new and no reply set by an earlier test answers
    // a later one.
    static std::atomic<int> counter{0};
    std::vector<std::string> endpoints;
    for (const auto& reply : replies) {
      // With counter 3, the reply sits at /e3/windows.json and the endpoint given is
      // .../e3/{{target}}.json. The windows release context fills in the target, so the check asks
      // for that path.
      const std::string base = "/e" + std::to_string(counter++);
      https_->server.set(base + "/windows.json", reply);
      endpoints.push_back(https_->server.url(base + "/{{target}}.json"));
    }
    return endpoints;
  }

  support::Result<std::optional<Update>> run(std::vector<std::string> endpoints,
                                             const std::function<void(UpdaterContext&, Settings&)>& adjust = {}) {
    // Settings and context are built fresh for each call, and adjust may change either before
    // check runs. ca_file names the test authority's certificate, so verification of the shared
    // server succeeds.
    Settings settings;
    settings.endpoints = std::move(endpoints);
    settings.pubkey = "KEY";
    UpdaterContext context = windows_release_context(config::make_package_info());
    if (adjust) adjust(context, settings);
    const std::vector<std::string> args{"/opt/varenta/varenta", "--flag"};
    return check(
        {.settings = settings, .context = context, .process_args = args, .ca_file = https_->authority.cert().string()});
  }

  static inline updater_test::LoopbackHttps* https_ = nullptr;
};

// What a check should end with: null, an offered version, or a failure text (whole, or
// its beginning).
struct Expect {
  // Null and Offer require success. Fails compares the whole error text, and FailsWith compares
  // only its beginning.
  enum Kind { Null, Offer, Fails, FailsWith } kind;
  std::string text;
};
Expect null() { return {Expect::Null, ""}; }
Expect offers(std::string v) { return {Expect::Offer, std::move(v)}; }
Expect fails(std::string t) { return {Expect::Fails, std::move(t)}; }
Expect fails_beginning(std::string t) { return {Expect::FailsWith, std::move(t)}; }

// An ASSERT here returns only from this helper, so a failing case does not stop the loop over the
// later cases. name labels every failure message.
void expect(const support::Result<std::optional<Update>>& r, const Expect& e, const std::string& name) {
  switch (e.kind) {
    case Expect::Null:
      ASSERT_TRUE(r.ok()) << name << ": " << r.error();
      EXPECT_FALSE(r->has_value()) << name;
      break;
    case Expect::Offer:
      ASSERT_TRUE(r.ok()) << name << ": " << r.error();
      ASSERT_TRUE(r->has_value()) << name;
      EXPECT_EQ((*r)->version, e.text) << name;
      break;
    case Expect::Fails:
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_EQ(r.error(), e.text) << name;
      break;
    case Expect::FailsWith:
      ASSERT_FALSE(r.ok()) << name;
      EXPECT_TRUE(r.error().starts_with(e.text)) << name << ": " << r.error();
      break;
  }
}

// Arrays nested `depth` levels deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(CheckTest, EdgeCases) {
  // windows_only carries only the plain os-arch key. linux_only carries neither windows key, so it
  // fails even though its version equals the running one: a missing platform entry is reported,
  // not treated as "no update".
  const std::string windows_only =
      R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"https://127.0.0.1/w.zip","signature":"W"}}})";
  const std::string linux_only =
      R"({"version":"0.2.1","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/l.zip","signature":"L"}}})";
  struct Case {
    std::string name;
    std::vector<Reply> replies;
    Expect expected;
    std::function<void(UpdaterContext&, Settings&)> adjust;
  };
  // All replies of a case go to one check, tried in order. A 204 ends it with no update. Other
  // non-success statuses are skipped. An undecodable body ends it at once. A decoded body missing
  // a field is skipped, but its error is remembered and returned if no later endpoint yields an
  // answer. Leading v's are stripped, a pre-release ranks below its release, and build metadata
  // counts as newer. VersionRule::Different also offers older versions, but never the same one.
  // Nesting of 127 levels is accepted, and 128 is rejected.
  const std::vector<Case> cases = {
      {"204 first wins over a later offer", {status(204), ok(offer("0.3.0"))}, null()},
      {"one 404 endpoint", {status(404)}, fails("Could not fetch a valid release JSON from the remote")},
      {"other statuses are skipped", {status(500), status(302), ok(offer("0.3.0"))}, offers("0.3.0")},
      {"non-JSON ends the check at once",
       {ok("<html>"), ok(offer("0.3.0"))},
       fails_beginning("error decoding response body")},
      {"a description without version is skipped", {ok(R"({"notes":"x"})"), ok(offer("0.3.0"))}, offers("0.3.0")},
      {"a description without version, last", {status(404), ok(R"({"notes":"x"})")}, fails("missing field `version`")},
      {"the remembered failure outlives a later 404",
       {ok(R"({"notes":"x"})"), status(404)},
       fails("missing field `version`")},
      {"v0.3.0", {ok(offer("v0.3.0"))}, offers("0.3.0")},
      {"vv0.3.0", {ok(offer("vv0.3.0"))}, offers("0.3.0")},
      {"the running version", {ok(offer("0.2.1"))}, null()},
      {"its pre-release", {ok(offer("0.2.1-beta"))}, null()},
      {"build metadata ranks above none", {ok(offer("0.2.1+1"))}, offers("0.2.1+1")},
      {"an older version", {ok(offer("0.2.0"))}, null()},
      {"an older version with downgrades allowed",
       {ok(offer("0.2.0"))},
       offers("0.2.0"),
       [](UpdaterContext& c, Settings&) { c.rule = VersionRule::Different; }},
      {"the same version with downgrades allowed",
       {ok(offer("0.2.1"))},
       null(),
       [](UpdaterContext& c, Settings&) { c.rule = VersionRule::Different; }},
      {"the os-arch key after the os-arch-kind key misses", {ok(windows_only)}, offers("0.3.0")},
      {"neither key, even at the running version",
       {ok(linux_only)},
       fails("None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were found in the "
             "response `platforms` object")},
      {"a missing url before signature",
       {ok(R"({"version":"0.3.0"})")},
       fails("the `url` field was not set on the updater response")},
      {"a missing signature",
       {ok(R"({"version":"0.3.0","url":"https://127.0.0.1/p"})")},
       fails("the `signature` field was not set on the updater response")},
      {"a month of 13",
       {ok(offer("0.3.0", R"(,"pub_date":"2024-13-01T00:00:00Z")"))},
       fails("invalid value for `pub_date`: the 'month' component is out of range")},
      {"a member 127 levels deep", {ok(offer("0.3.0", ",\"x\":" + nested(127)))}, offers("0.3.0")},
      {"a member 128 levels deep ends the check at once",
       {ok(offer("0.3.0", ",\"x\":" + nested(128))), ok(offer("0.3.0"))},
       fails("error decoding response body: nested deeper than 128 levels")},
      {"a number past the range of a double",
       {ok(offer("0.3.0", ",\"x\":1e400"))},
       fails_beginning("error decoding response body: [json.exception.out_of_range.406] number overflow")},
      {"a description 100,000 levels deep",
       {ok(std::string(100000, '[') + std::string(100000, ']'))},
       fails("error decoding response body: nested deeper than 128 levels")},
  };
  // serve runs once per case, so each case gets fresh endpoints.
  for (const auto& c : cases) expect(run(serve(c.replies), c.adjust), c.expected, c.name);
}

// The overridden target fills both the URL and the platform key. With "linux-x86_64-deb" the URL
// names a path the server was never given, and the only endpoint ends with the generic fetch
// failure.
TEST_F(CheckTest, TheTargetOverrideFillsTheAddressAndPicksTheKey) {
  https_->server.set(
      "/override/linux-x86_64.json",
      ok(R"({"version":"0.3.0","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/l.zip","signature":"L"}}})"));
  auto r = run({https_->server.url("/override/{{target}}.json")},
               [](UpdaterContext& c, Settings&) { c.target = "linux-x86_64"; });
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->download.signature, "L");
  auto missing = run({https_->server.url("/override/{{target}}.json")},
                     [](UpdaterContext& c, Settings&) { c.target = "linux-x86_64-deb"; });
  EXPECT_EQ(missing.error(), "Could not fetch a valid release JSON from the remote");
}

// closed_port gives a port no one listens on, so the connection itself fails. The error names the
// URL, and the same text is logged at error level after a fixed prefix.
TEST_F(CheckTest, AnUnreachableEndpointGivesTheClientsDescriptionAndIsLogged) {
  const std::string url = "https://127.0.0.1:" + std::to_string(updater_test::closed_port()) + "/windows.json";
  auto r = run({url});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("error sending request for url (" + url + "): ")) << r.error();
  const auto lines = recorder()->take();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      std::pair{logging::Level::Error, "failed to check for updates: " + r.error()}),
            lines.end());

  // A later endpoint that answers makes the check forget the failure.
  auto later = run({url, serve({ok(offer("0.3.0"))})[0]});
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_TRUE(*later);
}

// The request count grows by exactly one, because the undecodable first body stops the check
// before the second endpoint is asked.
TEST_F(CheckTest, ANonJsonBodyStopsBeforeLaterEndpoints) {
  const auto endpoints = serve({ok("not json"), ok(offer("0.3.0"))});
  const auto before = https_->server.requests().size();
  auto r = run(endpoints);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(https_->server.requests().size(), before + 1);
}

// The check sends Accept: application/json and a non-empty User-Agent alongside the caller's
// headers.
TEST_F(CheckTest, SendsTheRequestAsDescribedAndLogs) {
  https_->server.set("/desktop/latest/windows.json", ok(offer("0.3.0")));
  auto r = run({https_->server.url("/desktop/latest/{{target}}.json")}, [](UpdaterContext& c, Settings&) {
    c.headers = {{"X-Channel", "beta"}};
  });
  ASSERT_TRUE(r.ok()) << r.error();
  const auto seen = https_->server.requests().back();
  EXPECT_EQ(seen.path, "/desktop/latest/windows.json");
  ASSERT_EQ(seen.headers.count("Accept"), 1u);
  EXPECT_EQ(seen.headers.find("Accept")->second, "application/json");
  EXPECT_EQ(seen.headers.find("X-Channel")->second, "beta");
  EXPECT_FALSE(seen.headers.find("User-Agent")->second.empty());

  // A caller's own Accept header is kept, and none is added.
  (void)run({https_->server.url("/desktop/latest/{{target}}.json")}, [](UpdaterContext& c, Settings&) {
    // The header name is lowercase. Exactly one header of either spelling must arrive, so the
    // added default does not duplicate the caller's.
    c.headers = {{"accept", "text/plain"}};
  });
  const auto own = https_->server.requests().back();
  EXPECT_EQ(own.headers.count("Accept") + own.headers.count("accept"), 1u);

  const auto lines = recorder()->take();
  const auto has = [&](logging::Level level, const std::string& text) {
    return std::find(lines.begin(), lines.end(), std::pair{level, text}) != lines.end();
  };
  EXPECT_TRUE(has(logging::Level::Debug, "checking for updates " + https_->server.url("/desktop/latest/windows.json")));
  // The response is logged as parsed and re-serialised JSON, so the expected text goes through the
  // same dump().
  EXPECT_TRUE(has(logging::Level::Debug, "update response: " + nlohmann::json::parse(offer("0.3.0")).dump()));
}

TEST_F(CheckTest, LogsTheErrorRecords) {
  (void)run(serve({status(500), ok(R"({"notes":"x"})")}));
  const auto lines = recorder()->take();
  const auto has = [&](const std::string& text) {
    return std::find(lines.begin(), lines.end(), std::pair{logging::Level::Error, text}) != lines.end();
  };
  EXPECT_TRUE(has("update endpoint did not respond with a successful status code"));
  EXPECT_TRUE(has("failed to deserialize update response: missing field `version`"));
}

// With no endpoints the check fails before any request is made. Port 99999 is beyond 65535, so the
// URL is rejected while being parsed.
TEST_F(CheckTest, EmptyEndpointListAndBadAddress) {
  EXPECT_EQ(run({}).error(), "Updater does not have any endpoints set.");
  auto bad = run({"https://127.0.0.1:99999/x"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Port number was not a decimal number between 0 and 65535");
}

TEST_F(CheckTest, TheRecordAndTheAnswer) {
  auto r = run(serve({ok(R"({"version":"v0.3.0","pub_date":"2024-05-01T12:00:00.500+02:00","notes":"Faster","zeta":1,
                             "alpha":{"b":1,"a":2},"url":"https://127.0.0.1/p.zip","signature":"SIG"})")}),
               [](UpdaterContext& c, Settings&) {
                 c.headers = {{"X-A", "1"}};
                 c.timeout = std::chrono::milliseconds(5000);
               });
  ASSERT_TRUE(r.ok()) << r.error();
  const Update& u = **r;
  EXPECT_EQ(u.download, (Download{"https://127.0.0.1/p.zip", "SIG"}));
  EXPECT_EQ(u.headers, (Headers{{"X-A", "1"}}));
  EXPECT_EQ(u.timeout, std::chrono::milliseconds(5000));
  EXPECT_EQ(u.product_name, "Varenta");
  EXPECT_EQ(u.process_args, (std::vector<std::string>{"/opt/varenta/varenta", "--flag"}));
  EXPECT_EQ(
      check_result(7, u).dump(),
      R"({"rid":7,"currentVersion":"0.2.1","version":"0.3.0","date":"2024-05-01T12:00:00.5+02:00","body":"Faster",)"
      R"("rawJson":{"alpha":{"a":2,"b":1},"notes":"Faster","pub_date":"2024-05-01T12:00:00.500+02:00",)"
      R"("signature":"SIG","url":"https://127.0.0.1/p.zip","version":"v0.3.0","zeta":1}})");

  auto undated = run(serve({ok(R"({"version":"0.3.0","url":"https://127.0.0.1/p.zip","signature":"S"})")}));
  ASSERT_TRUE(undated.ok());
  // Without pub_date and notes, the answer's date and body are JSON null.
  const auto answer = check_result(1, **undated);
  EXPECT_TRUE(answer["date"].is_null());
  EXPECT_TRUE(answer["body"].is_null());
}

// The server waits 5 s before answering, but the 300 ms time-out ends the request. The error
// mentions "timed out", and the whole check takes under 3 s.
TEST_F(CheckTest, ATimeOutEndsTheRequest) {
  const auto endpoints = serve({Reply{.status = 200, .body = offer("0.3.0"), .delay = std::chrono::seconds(5)}});
  const auto start = std::chrono::steady_clock::now();
  auto r = run(endpoints, [](UpdaterContext& c, Settings&) { c.timeout = std::chrono::milliseconds(300); });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("error sending request for url (")) << r.error();
  EXPECT_NE(r.error().find("timed out"), std::string::npos) << r.error();
  EXPECT_LT(took, std::chrono::seconds(3));
}

// A stop request (the application ends) cancels the request at once in every phase: a
// server that never answers the handshake, one that never sends its head, one that stops
// sending its body. Without it each would wait for the time-out.
TEST_F(CheckTest, AStopCancelsTheRequestAtOnceWhateverTheServerDoes) {
  updater_test::SilentServer silent;
  // Pads the offer with a 64 KiB string, making the body much longer than a minimal offer.
  const std::string big = offer("0.3.0", R"(,"padding":")" + std::string(64 * 1024, 'x') + "\"");
  const auto asked = [](std::string path) {
    return [path] {
      const auto seen = https_->server.requests();
      return std::any_of(seen.begin(), seen.end(), [&](const auto& r) { return r.path == path; });
    };
  };
  const auto path_of = [](const std::string& endpoint) {
    const auto path = endpoint.substr(endpoint.find('/', std::string("https://").size()));
    return path.substr(0, path.find("{{")) + "windows.json";
  };
  const auto slow = serve({Reply{.status = 200, .body = offer("0.3.0"), .delay = std::chrono::seconds(30)}})[0];
  const auto stalled = serve({Reply{.status = 200, .body = big, .stall_after = 1000}})[0];
  struct Case {
    std::string name;
    std::string endpoint;
    std::function<bool()> under_way;
  };
  const std::vector<Case> cases = {
      {"no handshake", silent.url("/{{target}}.json"), [&] { return silent.accepted() > 0; }},
      {"no response head", slow, asked(path_of(slow))},
      {"a body that stops", stalled, asked(path_of(stalled))},
  };
  // Each case runs the check on another thread and waits up to 5 s until the server sees it, then
  // 300 ms more so the request is blocked, and then requests a stop. The check must end within 1
  // s, well inside its 10 s time-out, with a cancellation error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.endpoints = {c.endpoint};
    settings.pubkey = "KEY";
    UpdaterContext context = windows_release_context(config::make_package_info());
    context.timeout = std::chrono::seconds(10);
    const std::vector<std::string> args{"/opt/varenta/varenta"};
    std::stop_source stop;
    // Captures by reference, which holds because get() waits for the task before the loop's locals
    // go out of scope.
    auto running = std::async(std::launch::async, [&] {
      return check({.settings = settings,
                    .context = context,
                    .process_args = args,
                    .ca_file = https_->authority.cert().string(),
                    .stop = stop.get_token()});
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!c.under_way() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(c.under_way());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // into the wait
    stop.request_stop();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(1)), std::future_status::ready) << "not cancelled at once";
    const auto r = running.get();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("the transfer was cancelled"), std::string::npos) << r.error();
  }
}

// A certificate from an authority the client does not trust is refused until
// dangerous_accept_invalid_certs is set. A certificate from the trusted authority but for another
// name fails until dangerous_accept_invalid_hostnames is set.
TEST_F(CheckTest, CertificatesAreVerifiedUnlessTheDangerSettingsSayOtherwise) {
  updater_test::Authority stranger(https_->dir.path(), "stranger-ca");
  Server untrusted(stranger.issue("untrusted", "IP:127.0.0.1"));
  untrusted.set("/windows.json", ok(offer("0.3.0")));
  const std::string url = untrusted.url("/{{target}}.json");
  auto refused = run({url});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("error sending request for url (")) << refused.error();
  auto accepted = run({url}, [](UpdaterContext&, Settings& s) { s.dangerous_accept_invalid_certs = true; });
  EXPECT_TRUE(accepted.ok()) << accepted.error();

  Server misnamed(https_->authority.issue("misnamed", "DNS:updates.invalid"));
  misnamed.set("/windows.json", ok(offer("0.3.0")));
  const std::string other = misnamed.url("/{{target}}.json");
  EXPECT_FALSE(run({other}).ok());
  auto named = run({other}, [](UpdaterContext&, Settings& s) { s.dangerous_accept_invalid_hostnames = true; });
  EXPECT_TRUE(named.ok()) << named.error();
}

}  // namespace
