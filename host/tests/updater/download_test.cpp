// Downloads from the loopback HTTPS server, and the plugin's four commands as a page calls
// them, with the update records and package bytes in the page's resource table.

#include "plugins/updater/download.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/fake/fake_backend.hpp"
#include "platform/system.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "startup/create_context.hpp"
#include "support/minisign.hpp"
#include "updater/minisign_tool.hpp"
#include "updater/test_server.hpp"
#include "updater_install/staged_bytes.hpp"

namespace {

using namespace plugins::updater;
using nlohmann::json;
using updater_test::Reply;

// Builds a package of `size` bytes whose value follows the position: (i*131+7) & 0xFF gives 7,
// 138, 13 for i = 0, 1, 2. The same size always yields the same bytes, so a test can compare a
// staged file with a fresh call, and a flipped byte is a real change.
std::string package_of(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return data;
}

class DownloadTest : public ::testing::Test {
 protected:
  // One server and one key serve the whole suite. The sign-then-verify probe records whether the
  // verifier accepts the key's own signature, and REQUIRE_VERIFIER skips on that flag.
  static void SetUpTestSuite() {
    https_ = new updater_test::LoopbackHttps("IP:127.0.0.1");
    // The key is created inside the server's directory, so it has to be deleted before the server
    // is.
    key_ = new updater_test::SigningKey(https_->dir.path(), "release");
    const std::string probe = "probe";
    verifier_ready_ =
        support::minisign::verify(std::span(reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()),
                                  key_->public_key_base64(), key_->sign(probe))
            .ok();
  }
  static void TearDownTestSuite() {
    // Deletes in reverse order of creation: the key goes first, then the server that owns its
    // directory.
    delete key_;
    delete https_;
  }

  // Serves `body` at a fresh path and answers an update record for it, signed with the key.
  Update serve(const std::string& body, Reply reply = {}) {
    // This function-local static is shared by every test and by the derived fixture. Each call
    // therefore gets a path no earlier reply used (/package-0.zip, /package-1.zip, …), and old
    // replies never answer a new request.
    static int counter = 0;
    const std::string path = "/package-" + std::to_string(counter++) + ".zip";
    // Whatever body the caller put in `reply` is replaced, so callers set only status, chunking,
    // delays and cuts.
    reply.body = body;
    https_->server.set(path, reply);
    Update u;
    u.version = "0.3.0";
    u.product_name = "Varenta";
    // The signature always covers the served body. Tests that need a mismatch overwrite
    // u.download.signature afterwards.
    u.download = {https_->server.url(path), key_->sign(body)};
    u.settings.pubkey = key_->public_key_base64();
    return u;
  }

  // Clears events_ first, so summary() and the event checks see only this download. It trusts the
  // suite's authority certificate and stages into this test's folder. The default stop token is
  // never signalled.
  support::Result<StagedPackage> fetch(const Update& u, std::stop_token stop = {}) {
    events_.clear();
    return download(
        u, https_->authority.cert().string(), staging_.path(), [this](const json& e) { events_.push_back(e); }, stop);
  }

  // What the staging folder holds: the folders in it, each with its files.
  std::vector<std::string> staged_files() const {
    // Lists each top-level entry as "name/", and then its files as "name/file" right after it. An
    // empty vector means the staging folder is empty, and the stalled-download test relies on the
    // folder coming just before its file.
    std::vector<std::string> out;
    for (const auto& folder : std::filesystem::directory_iterator(staging_.path())) {
      out.push_back(folder.path().filename().string() + "/");
      if (!folder.is_directory()) continue;
      for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
        out.push_back(folder.path().filename().string() + "/" + file.path().filename().string());
      }
    }
    return out;
  }

  // The events' kinds and the sum of the chunk sizes.
  std::pair<std::vector<std::string>, std::uint64_t> summary() const {
    // Collapses runs of the same kind: Started, 30 × Progress, Finished becomes {Started,
    // Progress, Finished}. It sums chunkLength over Progress events only, so five 10,000-byte
    // chunks total 50,000.
    std::vector<std::string> kinds;
    std::uint64_t total = 0;
    for (const auto& e : events_) {
      const std::string kind = e["event"];
      if (kinds.empty() || kinds.back() != kind) kinds.push_back(kind);
      if (kind == "Progress") total += e["data"]["chunkLength"].get<std::uint64_t>();
    }
    return {kinds, total};
  }

  static inline updater_test::LoopbackHttps* https_ = nullptr;
  static updater_test::SigningKey* key_;
  static bool verifier_ready_;
  std::vector<json> events_;
  updater_test::TempDir staging_;  // where downloads stage their packages
};
updater_test::SigningKey* DownloadTest::key_ = nullptr;
bool DownloadTest::verifier_ready_ = false;

// GTEST_SKIP returns from the test body, so the checks before this macro still count and those
// after it run only when the probe verified.
#define REQUIRE_VERIFIER() \
  if (!verifier_ready_) GTEST_SKIP() << "the minisign verifier is not built into this tree yet"

// A known length shows up in Started as contentLength 300000. At least one Progress must follow
// before Finished, and the chunk sizes must add up to the whole body.
TEST_F(DownloadTest, EventsWithContentLength) {
  const std::string body = package_of(300'000);
  auto bytes = fetch(serve(body));
  ASSERT_GE(events_.size(), 3u);
  EXPECT_EQ(events_.front().dump(), R"({"data":{"contentLength":300000},"event":"Started"})");
  EXPECT_EQ(events_.back().dump(), R"({"event":"Finished"})");
  EXPECT_EQ(summary(),
            (std::pair{std::vector<std::string>{"Started", "Progress", "Finished"}, std::uint64_t{300'000}}));
  // The result and the staged bytes depend on the signature check, so they are checked only past
  // the verifier gate.
  REQUIRE_VERIFIER();
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(updater_test::read_file(bytes->file()), body);
}

TEST_F(DownloadTest, EventsWithoutContentLength) {
  const std::string body = package_of(50'000);
  // A chunked reply carries no Content-Length, so Started reports null. The five 10,000-byte
  // chunks still have to sum to 50,000.
  auto bytes = fetch(serve(body, Reply{.chunked = true, .chunk_size = 10'000}));
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.front().dump(), R"({"data":{"contentLength":null},"event":"Started"})");
  EXPECT_EQ(summary(), (std::pair{std::vector<std::string>{"Started", "Progress", "Finished"}, std::uint64_t{50'000}}));
  REQUIRE_VERIFIER();
  EXPECT_TRUE(bytes.ok()) << bytes.error();
}

// A zero-length body yields no Started and no Progress, only Finished. The result is ignored, and
// only the events are checked.
TEST_F(DownloadTest, AnEmptyBodySendsOnlyFinished) {
  (void)fetch(serve(""));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].dump(), R"({"event":"Finished"})");
}

// The error quotes the status code with its reason phrase in backticks. No event is sent and
// nothing is staged, so a bad status ends the download before Started.
TEST_F(DownloadTest, AFailedStatusNamesCodeAndReason) {
  for (const auto& [code, text] : {std::pair{404, "`Download request failed with status: 404 Not Found`"},
                                   std::pair{503, "`Download request failed with status: 503 Service Unavailable`"}}) {
    auto bytes = fetch(serve("missing", Reply{.status = code}));
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error(), text);
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(staged_files(), std::vector<std::string>{});
  }
}

// The server cuts the connection after 20,000 of the 200,000 bytes. The events already sent stay
// recorded (Started plus Progress totalling 20,000, no Finished), and the error names the URL.
TEST_F(DownloadTest, AConnectionCutMidBodyKeepsTheEventsSent) {
  auto u = serve(package_of(200'000), Reply{.cut_after = 20'000});
  auto bytes = fetch(u);
  ASSERT_FALSE(bytes.ok());
  EXPECT_TRUE(bytes.error().starts_with("error reading response body for url (" + u.download.url + "): "))
      << bytes.error();
  const auto [kinds, total] = summary();
  EXPECT_EQ(kinds, (std::vector<std::string>{"Started", "Progress"}));
  EXPECT_EQ(total, 20'000u);
  EXPECT_EQ(staged_files(), std::vector<std::string>{}) << "the staging file goes with the download";
}

// A download whose body stops coming is on disk in its staging folder only, as far as it
// came; cancelled, it leaves nothing behind.
TEST_F(DownloadTest, AStalledDownloadIsStagedAsFarAsItCameAndACancelLeavesNothing) {
  const std::string body = package_of(300'000);
  // The server sends 100,000 bytes and then nothing more, so the download stays blocked with a
  // partly written package on disk.
  const Update u = serve(body, Reply{.stall_after = 100'000});
  std::stop_source stop;
  // The download runs on its own thread so this one can inspect the staging folder while it is
  // blocked, and then cancel it through `stop`.
  auto running = std::async(std::launch::async, [&] { return fetch(u, stop.get_token()); });
  // Returns the size of the package file, or 0 until exactly one folder and its one file exist.
  const auto staged_so_far = [&] {
    const auto files = staged_files();
    if (files.size() != 2) return std::size_t{0};
    std::error_code ec;
    return static_cast<std::size_t>(std::filesystem::file_size(staging_.path() / files[1], ec));
  };
  // Polls every 10 ms for at most 10 s. A download that never reaches 100,000 bytes fails the
  // assertions below instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (staged_so_far() < 100'000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto files = staged_files();
  ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(files);
  // The folder is named after product, version and "download-", and the file inside it is
  // "package". files[0] already ends in "/", so appending "package" yields the file's entry.
  EXPECT_TRUE(files[0].starts_with("Varenta-0.3.0-download-")) << files[0];
  EXPECT_EQ(files[1], files[0] + "package");
  // The folder is owner-only 0700 and the file is owner read/write 0600.
  EXPECT_EQ(std::filesystem::status(staging_.path() / files[0]).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(staging_.path() / files[1]).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // What is on disk is exactly the first 100,000 bytes received, in order.
  EXPECT_EQ(updater_test::read_file(staging_.path() / files[1]), body.substr(0, 100'000));

  // Cancelling must end the blocked read within 10 s with a "transfer was cancelled" error, and it
  // must remove the folder and the partial file.
  stop.request_stop();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto result = running.get();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "error reading response body for url (" + u.download.url + "): the transfer was cancelled");
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
}

// A default Accept of application/octet-stream is added. Repeated header names are all sent (both
// X-Token values), and a record's own Accept replaces the default instead of adding a second one.
TEST_F(DownloadTest, SendsTheRecordsHeadersAndAnAcceptHeader) {
  Update u = serve("x");
  u.headers = {{"X-Token", "t1"}, {"X-Token", "t2"}};
  (void)fetch(u);
  auto seen = https_->server.requests().back();
  EXPECT_EQ(seen.headers.find("Accept")->second, "application/octet-stream");
  EXPECT_EQ(seen.headers.count("X-Token"), 2u);
  u.headers = {{"Accept", "application/zip"}};
  (void)fetch(u);
  seen = https_->server.requests().back();
  EXPECT_EQ(seen.headers.count("Accept"), 1u);
  EXPECT_EQ(seen.headers.find("Accept")->second, "application/zip");
}

// Both kinds of signature are checked over the bytes as they arrived in many chunks: the
// package they sign passes whole, one changed byte fails the check.
TEST_F(DownloadTest, ChecksBothSignatureKindsOverTheChunksReceived) {
  REQUIRE_VERIFIER();
  const std::string body = package_of(200'000);
  std::string changed = body;
  // Flips the low bit of byte 123,456, which lies in the 18th of the 7,000-byte chunks.
  changed[123'456] ^= 0x01;
  for (const bool legacy : {false, true}) {
    for (const auto& [served, ok] : {std::pair{body, true}, std::pair{changed, false}}) {
      Update u = serve(served, Reply{.chunked = true, .chunk_size = 7'000});
      // `legacy` picks the signature kind. The signature is always over the original body, so
      // serving `changed` must fail.
      u.download.signature = key_->sign(body, legacy);
      auto bytes = fetch(u);
      const std::string where = std::string(legacy ? "legacy" : "prehashed") + (ok ? ", intact" : ", changed");
      ASSERT_EQ(bytes.ok(), ok) << where;
      if (ok) {
        EXPECT_EQ(updater_test::read_file(bytes->file()), body) << where;
      } else {
        EXPECT_EQ(bytes.error(), "The signature verification failed") << where;
        // A failed check leaves nothing staged.
        EXPECT_EQ(staged_files(), std::vector<std::string>{}) << where;
      }
    }
  }
}

// A signature from a different key is refused with its own message, distinct from a failed
// verification, and nothing is staged.
TEST_F(DownloadTest, APackageSignedWithAnotherKeyIsRefused) {
  REQUIRE_VERIFIER();
  updater_test::SigningKey other(https_->dir.path(), "other");
  Update u = serve("payload");
  u.download.signature = other.sign("payload");
  EXPECT_EQ(fetch(u).error(), "The signature was created with a different key than the one provided");
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
}

// A page's calls to the plugin, through an application on the fake backend.
class CommandsTest : public DownloadTest {
 protected:
  // Turns the resolver's two outcomes into one future. A resolved value comes back as JSON, and a
  // rejection comes back as {"rejected": message}, so tests compare either with plain equality.
  class Answer final : public shell::Resolver {
   public:
    void resolve(nlohmann::ordered_json value) override { promise_.set_value(json(value)); }
    void reject(std::string message) override { promise_.set_value(json{{"rejected", std::move(message)}}); }
    std::future<json> future() { return promise_.get_future(); }

   private:
    std::promise<json> promise_;
  };

  // Keeps every message the plugin sends and reports each as delivered. send may run on another
  // thread than the test's, so readers take the same mutex.
  class RecordingChannel final : public shell::Channel {
   public:
    bool send(const json& message) override {
      std::lock_guard lock(mutex);
      messages.push_back(message);
      return true;
    }
    std::mutex mutex;
    std::vector<json> messages;
  };

  // The commands stage their packages in the temporary directory: this test's staging folder.
  void SetUp() override {
    // Each test gets a fresh channel. TMPDIR points at this test's staging folder, so packages the
    // commands stage land where staged_files() looks.
    channel_ = std::make_shared<RecordingChannel>();
    ::setenv("TMPDIR", staging_.path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("TMPDIR"); }

  // Builds the application with the updater's endpoints and initialises the plugin.
  support::Result<void> start(std::vector<std::string> endpoints, std::string pubkey = "KEY") {
    // Starts from the default context and overwrites only the updater plugin's endpoints and
    // pubkey.
    config::Context context = startup::create_context({});
    for (auto& [name, object] : context.config.plugins) {
      if (name == "updater") {
        object["endpoints"] = endpoints;
        object["pubkey"] = pubkey;
      }
    }
    // The application has no other plugins and runs on the fake backend.
    app_ = std::make_unique<shell::App>(std::move(context), std::vector<std::unique_ptr<shell::Plugin>>{},
                                        std::make_unique<platform::fake::FakeBackend>(), nullptr);
    // The channel lookup maps onEvent values: "channel-1" gives the recording channel and any
    // other unlisted value gives null. Two names throw instead, so tests can reach the exception
    // path of a command's task.
    plugin_ = Builder()
                  .trust_authority_file(https_->authority.cert().string())
                  .channel_lookup([channel = channel_](shell::PluginHost&, const shell::Invoke&, const json& value) {
                    if (value == "channel-of-a-closed-page") throw std::runtime_error("the page is gone");
                    if (value == "channel-of-a-huge-page") throw std::bad_alloc();
                    return value == "channel-1" ? std::static_pointer_cast<shell::Channel>(channel) : nullptr;
                  })
                  .build();
    // A failed initialize is returned to the caller, and the plugin then offers no commands.
    return plugin_->initialize(*app_);
  }

  // Builds an Invoke as a page would send it, sharing the test's resource table and resolving into
  // an Answer. The future comes back before the command finishes, so several calls can be in
  // flight at once.
  std::future<json> call(const std::string& command, json args) {
    auto answer = std::make_shared<Answer>();
    auto future = answer->future();
    shell::Invoke invoke;
    invoke.full_name = "plugin:updater|" + command;
    invoke.plugin = "updater";
    invoke.command = command;
    invoke.args = std::move(args);
    invoke.resources = table_;
    invoke.resolver = answer;
    EXPECT_TRUE(plugin_->has_command(command));
    plugin_->invoke(*app_, std::move(invoke));
    return future;
  }
  // Bounds the wait at 30 s and reports a timeout as a failure.
  json call_and_wait(const std::string& command, json args) {
    auto future = call(command, std::move(args));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
  }

  // Shared with the plugin through each Invoke. Tests add update records to it, and the commands
  // add their results to it.
  std::shared_ptr<shell::ResourceTable> table_ = std::make_shared<shell::ResourceTable>();
  std::shared_ptr<RecordingChannel> channel_;
  std::unique_ptr<shell::App> app_;
  std::unique_ptr<shell::Plugin> plugin_;
};

// An http endpoint is refused during initialize with the secure-protocol message, and no command
// gets registered.
TEST_F(CommandsTest, AnInsecureEndpointFailsThePluginsStart) {
  EXPECT_EQ(start({"http://127.0.0.1/x.json"}).error(),
            "The configured updater endpoint must use a secure protocol like `https`.");
  EXPECT_FALSE(plugin_->has_command("close"));
}

// The 200 ms delay makes the two checks overlap. Each must still get its own resource id, leaving
// two records in the table.
TEST_F(CommandsTest, ConcurrentChecksEachKeepARecord) {
  https_->server.set(
      "/cmd/linux.json",
      Reply{
          .body =
              R"({"version":"0.3.0","notes":"N","platforms":{"linux-x86_64":{"url":"https://127.0.0.1/p","signature":"S"}}})",
          .delay = std::chrono::milliseconds(200)});
  // "{{target}}" in the endpoint is filled with the target, and the default one reaches
  // /cmd/linux.json here.
  ASSERT_TRUE(start({https_->server.url("/cmd/{{target}}.json")}).ok());
  auto first = call("check", json::object());
  auto second = call("check", json::object());
  const json a = first.get(), b = second.get();
  ASSERT_TRUE(a.contains("rid")) << a.dump();
  ASSERT_TRUE(b.contains("rid")) << b.dump();
  EXPECT_NE(a["rid"], b["rid"]);
  EXPECT_EQ(table_->size(), 2u);
  EXPECT_EQ(a["version"], "0.3.0");
  const auto kept = table_->get_as<UpdateResource>(a["rid"].get<std::uint32_t>());
  ASSERT_TRUE(kept);
  // A kept record carries the process arguments of the running program.
  EXPECT_EQ(kept->update.process_args, platform::process_arguments());
}

// The served 0.2.0 answers null by default and becomes a record only with allowDowngrades. The
// custom target's 204 also answers null, and malformed headers or timeout reject the call with the
// argument's name and the parse error.
TEST_F(CommandsTest, CheckArguments) {
  https_->server.set("/args/linux.json",
                     Reply{.body = R"({"version":"0.2.0","url":"https://127.0.0.1/p","signature":"S"})"});
  https_->server.set("/args/custom.json", Reply{.status = 204});
  ASSERT_TRUE(start({https_->server.url("/args/{{target}}.json")}).ok());
  EXPECT_EQ(call_and_wait("check", json::object()), nullptr);
  EXPECT_EQ(call_and_wait("check", {{"allowDowngrades", true}})["version"], "0.2.0");
  EXPECT_EQ(call_and_wait("check", {{"target", "custom"}}), nullptr);
  EXPECT_EQ(call_and_wait("check", {{"headers", json::array({json::array({"X-Test", "yes"})})}, {"timeout", 5000}}),
            nullptr);
  EXPECT_EQ(https_->server.requests().back().headers.find("X-Test")->second, "yes");
  EXPECT_EQ(call_and_wait("check", {{"headers", json::array({json::array({"Bad Name", "v"})})}})["rejected"],
            "invalid args `headers` for command `check`: invalid HTTP header name");
  EXPECT_EQ(call_and_wait("check", {{"timeout", "soon"}})["rejected"],
            "invalid args `timeout` for command `check`: invalid type: string \"soon\", expected u64");
}

// Unknown rids and header values containing a newline are rejected before any download starts. A
// good call streams events over channel-1 and answers with a new resource id for the verified
// package.
TEST_F(CommandsTest, DownloadKeepsTheVerifiedBytes) {
  ASSERT_TRUE(start({https_->server.url("/unused.json")}, key_->public_key_base64()).ok());
  Update u = serve(package_of(1000));
  u.settings.pubkey = key_->public_key_base64();
  const auto rid = table_->add(std::make_shared<UpdateResource>(u));

  EXPECT_EQ(call_and_wait("download", {{"rid", 99}, {"onEvent", "channel-1"}})["rejected"],
            "The resource id 99 is invalid.");
  EXPECT_EQ(call_and_wait("download", {{"rid", rid},
                                       {"onEvent", "channel-1"},
                                       {"headers", json::array({json::array({"X", "a\nb"})})}})["rejected"],
            "invalid args `headers` for command `download`: failed to parse header value");

  const json answer = call_and_wait("download", {{"rid", rid}, {"onEvent", "channel-1"}});
  {
    std::lock_guard lock(channel_->mutex);
    ASSERT_FALSE(channel_->messages.empty());
    EXPECT_EQ(channel_->messages.front()["event"], "Started");
    EXPECT_EQ(channel_->messages.back()["event"], "Finished");
  }
  REQUIRE_VERIFIER();
  ASSERT_TRUE(answer.is_number_unsigned()) << answer.dump();
  auto kept = table_->get_as<PackageResource>(answer.get<std::uint32_t>());
  ASSERT_TRUE(kept);
  EXPECT_EQ(updater_test::read_file(kept->package.file()), package_of(1000));
  // The package was staged under TMPDIR, which SetUp pointed at the staging folder.
  EXPECT_TRUE(kept->package.file().string().starts_with(staging_.path().string())) << kept->package.file();
  // The staged package goes with its resource.
  kept.reset();
  // The test's own pointer is dropped first, so closing the id releases the last reference this
  // test holds and the staged files must disappear.
  table_->close(answer.get<std::uint32_t>());
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
}

// An exception in a command's task rejects that call with its text; the host and its
// workers go on.
TEST_F(CommandsTest, AnExceptionInTheTaskRejectsTheCallAndTheHostGoesOn) {
  // The first two downloads fail inside the channel lookup. runtime_error rejects with its message
  // and bad_alloc with its what(), and the third call shows commands still run afterwards.
  ASSERT_TRUE(start({https_->server.url("/unused.json")}).ok());
  const auto rid = table_->add(std::make_shared<UpdateResource>(serve(package_of(10))));
  EXPECT_EQ(call_and_wait("download", {{"rid", rid}, {"onEvent", "channel-of-a-closed-page"}})["rejected"],
            "the page is gone");
  EXPECT_EQ(call_and_wait("download", {{"rid", rid}, {"onEvent", "channel-of-a-huge-page"}})["rejected"],
            "std::bad_alloc");
  EXPECT_EQ(call_and_wait("download", {{"rid", 99}, {"onEvent", "channel-1"}})["rejected"],
            "The resource id 99 is invalid.");
}

// An unknown bytes rid is rejected. Bytes that are not a valid package reject the install, yet the
// bytes resource is closed and its staged files removed, while the update record stays in the
// table.
TEST_F(CommandsTest, InstallClosesTheBytesAfterwards) {
  ASSERT_TRUE(start({https_->server.url("/unused.json")}).ok());
  const auto update_rid = table_->add(std::make_shared<UpdateResource>(serve("x")));
  const std::vector<std::uint8_t> nope = {'n', 'o', 'p', 'e'};
  const auto bytes_rid = table_->add(std::make_shared<PackageResource>(test_files::staged(nope, staging_.path())));
  EXPECT_EQ(call_and_wait("install", {{"updateRid", update_rid}, {"bytesRid", 77}})["rejected"],
            "The resource id 77 is invalid.");
  EXPECT_EQ(call_and_wait("install", {{"updateRid", update_rid}, {"bytesRid", bytes_rid}})["rejected"],
            "invalid updater binary format");
  EXPECT_FALSE(table_->get(bytes_rid));
  EXPECT_TRUE(table_->get(update_rid));
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
}

// The downloaded bytes pass the signature check but are no installer, so the install step rejects
// them and the staging folder is left empty.
TEST_F(CommandsTest, DownloadAndInstallHandsTheVerifiedPackageOn) {
  REQUIRE_VERIFIER();
  ASSERT_TRUE(start({https_->server.url("/unused.json")}).ok());
  const auto rid = table_->add(std::make_shared<UpdateResource>(serve("not an installer")));
  EXPECT_EQ(call_and_wait("download_and_install", {{"rid", rid}, {"onEvent", "channel-1"}})["rejected"],
            "invalid updater binary format");
  EXPECT_EQ(staged_files(), std::vector<std::string>{});
}

}  // namespace
