// Every command a local page is granted, called with arguments from the fuzzer through the
// access check and the shell's dispatch, as the bridge hands a call on. The application runs
// on the fake backend with the program's three plugins, in a temporary home folder; the
// updater's endpoint is a closed loopback port and no proxy is ever used, so nothing leaves
// the machine. Each call must be answered (or its resolver released) before the next.
//
// The arguments are either a JSON value built from the input (records whose keys are the
// commands' argument names, numbers at the edges of every range), or the input's text read
// as the bridge reads a request body.
#include <stdlib.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "platform/fake/fake_backend.hpp"
#include "plugins/log/log_plugin.hpp"
#include "plugins/updater/updater_plugin.hpp"
#include "plugins/window_state/window_state_plugin.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "startup/create_context.hpp"
#include "support/json_input.hpp"

namespace {

using nlohmann::json;

constexpr const char* kCommands[] = {
#include "granted_commands.inc"
};

// Argument names the commands read, and texts they give meaning to.
constexpr const char* kKeys[] = {
    "label", "x",         "y",       "event",   "handler", "eventId", "target",          "kind",    "payload",  "paths",
    "path",  "directory", "ext",     "rid",     "id",      "flags",   "level",           "message", "location", "file",
    "line",  "keyValues", "timeout", "headers", "proxy",   "onEvent", "allowDowngrades", "channel", "value"};
constexpr const char* kTexts[] = {"main",
                                  "Any",
                                  "App",
                                  "Window",
                                  "Webview",
                                  "other",
                                  "progress",
                                  "a/../b",
                                  "/abs",
                                  "",
                                  ".txt",
                                  "__VARENTA_CHANNEL__:1",
                                  "__VARENTA_CHANNEL__:4294967296",
                                  "http://127.0.0.1:1",
                                  "Accept",
                                  "windows-x86_64"};
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNumbers[] = {0.5,          -0.5,         -1.0,       1e300,
                               -1e300,       kInfinity,    -kInfinity, std::numeric_limits<double>::quiet_NaN(),
                               2147483648.0, 4294967296.0, 9.3e18,     1.8446744073709552e19,
                               1e20};

json text(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTexts) - 1)];
  return in.ConsumeRandomLengthString(32);
}

json value(FuzzedDataProvider& in, int depth);

json record(FuzzedDataProvider& in, int depth) {
  json out = json::object();
  const int members = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < members; ++i) {
    std::string key = in.ConsumeBool() ? kKeys[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKeys) - 1)]
                                       : in.ConsumeRandomLengthString(12);
    out[key] = value(in, depth + 1);
  }
  return out;
}

json value(FuzzedDataProvider& in, int depth) {
  switch (in.ConsumeIntegralInRange(0, depth >= 6 ? 6 : 8)) {
    case 0:
      return nullptr;
    case 1:
      return in.ConsumeBool();
    case 2:
      return in.ConsumeIntegral<std::int64_t>();
    case 3:
      return in.ConsumeIntegral<std::uint64_t>();
    case 4:
      return kNumbers[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kNumbers) - 1)];
    case 5:
      return in.ConsumeFloatingPoint<double>();
    case 6:
      return text(in);
    case 7: {
      json out = json::array();
      const int items = in.ConsumeIntegralInRange(0, 4);
      for (int i = 0; i < items; ++i) out.push_back(value(in, depth + 1));
      return out;
    }
    default:
      return record(in, depth);
  }
}

// Notes the answer of one call, or that its resolver went unanswered.
struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  bool settled = false;

  void settle() {
    std::lock_guard lock(mutex);
    settled = true;
    done.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    done.wait(lock, [this] { return settled; });
  }
};

class Answer final : public shell::Resolver {
 public:
  explicit Answer(std::shared_ptr<Outcome> outcome) : outcome_(std::move(outcome)) {}
  ~Answer() override { outcome_->settle(); }
  void resolve(nlohmann::ordered_json) override { outcome_->settle(); }
  void reject(std::string) override { outcome_->settle(); }

 private:
  std::shared_ptr<Outcome> outcome_;
};

// The running application; it lives until the process ends.
struct Host {
  platform::fake::FakeBackend* backend = nullptr;
  std::unique_ptr<shell::App> app;
  std::uint64_t calls = 0;
};

std::string make_home() {
  std::string folder = (std::filesystem::temp_directory_path() / "varenta-fuzz-dispatch.XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) std::abort();
  for (const char* sub : {"data", "config", "cache", "tmp"}) std::filesystem::create_directories(folder + "/" + sub);
  // Never destroyed, so that it is still there for the removal at exit.
  static const std::string* const home = new std::string(folder);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(*home, ec);
  });
  return folder;
}

Host* start() {
  const std::string home = make_home();
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  ::setenv("TMPDIR", (home + "/tmp").c_str(), 1);
  // A proxy a call names is bypassed: requests go straight to the closed loopback port.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);

  config::Context context = startup::create_context({});
  for (auto& [name, settings] : context.config.plugins) {
    if (name == "updater") {
      settings["endpoints"] = nlohmann::ordered_json::array({"https://127.0.0.1:1/{{target}}/{{current_version}}"});
    }
  }
  std::vector<std::unique_ptr<shell::Plugin>> plugins;
  plugins.push_back(plugins::window_state::Builder().with_state_flags(plugins::window_state::kAllFlags).build());
  plugins.push_back(plugins::updater::Builder().build());
  plugins.push_back(plugins::log::Builder().level(logging::Level::Info).clear_targets().build());

  auto* host = new Host;
  auto backend =
      std::make_unique<platform::fake::FakeBackend>(platform::fake::FakeConfig{.require_main_thread = false});
  host->backend = backend.get();
  auto ready = std::make_shared<Outcome>();
  host->backend->on_ready([ready] { ready->settle(); });
  host->app = std::make_unique<shell::App>(std::move(context), std::move(plugins), std::move(backend), nullptr);
  std::thread([host] { host->app->run(); }).detach();
  ready->wait();
  return host;
}

// Runs `task` on the loop thread and waits for it.
void on_loop(Host& host, std::function<void()> task) {
  auto finished = std::make_shared<Outcome>();
  host.backend->dispatch([task = std::move(task), finished] {
    task();
    finished->settle();
  });
  finished->wait();
}

Host* the_host() {
  static Host* host = start();
  return host;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Host* host = the_host();
  FuzzedDataProvider in(data, size);

  shell::ipc::Call call;
  call.command = kCommands[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kCommands) - 1)];
  call.origin = "app://localhost";
  call.callback = 1;
  call.error = 2;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {  // the text of a request body, read as the endpoint reads it
      auto args = support::json_input::parse(in.ConsumeRemainingBytesAsString());
      if (!args) return 0;
      call.args = std::move(args).value();
      break;
    }
    case 1:  // raw bytes
      call.raw = true;
      call.raw_body = in.ConsumeRemainingBytes<std::uint8_t>();
      break;
    case 2:
      call.args = value(in, 0);
      break;
    default:
      call.args = record(in, 0);
      break;
  }

  auto outcome = std::make_shared<Outcome>();
  host->backend->dispatch([host, call = std::move(call), outcome]() mutable {
    shell::handle_call(*host->app, "main", std::move(call), std::make_shared<Answer>(outcome));
  });
  outcome->wait();

  // Now and then the page is loaded anew, so what calls leave behind (listeners, channel
  // data, the scripts run in the page) does not pile up.
  if (++host->calls % 1000 == 0) {
    on_loop(*host, [host] {
      auto window = host->app->get_window("main");
      auto* webview = window ? dynamic_cast<platform::fake::FakeWebView*>(window->webview()) : nullptr;
      if (webview == nullptr) return;
      webview->attributes().on_page_load(webview->url());
      webview->forget_scripts();
    });
  }
  return 0;
}
