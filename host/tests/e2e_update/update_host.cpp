// A test build of the host for the update flow. It serves the update test page and differs
// from the release build only where the test must reach in:
// - the updater's endpoint and public key come from VARENTA_TEST_UPDATE_ENDPOINT and
//   VARENTA_TEST_UPDATER_PUBKEY instead of the compiled settings;
// - the updater trusts the certificate authority in VARENTA_TEST_UPDATER_CA, so a loopback
//   server with a certificate of the test's own passes full verification;
// - VARENTA_TEST_PAGE_QUERY, when set, is the query of the main window's page, which reads
//   the options of its commands from it;
// - the "Finished" download event is held until the page's report of it is in the log file.
//   An install ends the process at once, so without the hold the page's last reports would
//   race with the exit; with it, the page has reported every event before the install goes on.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/system.hpp"
#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "startup/run.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the page writes to the log once it has received the last event.
constexpr std::string_view kFinishedReport = R"(update-test: event {"event":"Finished"})";
constexpr auto kHoldLimit = std::chrono::seconds(20);

std::string required_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "%s must be set\n", name);
    std::exit(2);
  }
  return value;
}

bool file_holds(const fs::path& file, std::string_view text) {
  std::ifstream in(file, std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return content.find(text) != std::string::npos;
}

// Forwards every message to the page's channel; after "Finished", waits (bounded) until the
// page has logged it.
class HeldChannel final : public shell::Channel {
 public:
  HeldChannel(std::shared_ptr<shell::Channel> page, fs::path log_file)
      : page_(std::move(page)), log_file_(std::move(log_file)) {}

  bool send(const json& message) override {
    const bool sent = page_->send(message);
    if (message.value("event", "") == "Finished") {
      const auto deadline = std::chrono::steady_clock::now() + kHoldLimit;
      while (!file_holds(log_file_, kFinishedReport) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return sent;
  }

 private:
  std::shared_ptr<shell::Channel> page_;
  fs::path log_file_;
};

std::shared_ptr<shell::Channel> held_channel(shell::PluginHost& app, const shell::Invoke& call, const json& value) {
  auto page = app.channel_from_arg(call, value);
  const auto local = platform::local_data_dir();
  if (!page || !local) return page;
  const auto& config = app.config();
  return std::make_shared<HeldChannel>(std::move(page),
                                       *local / config.identifier / "logs" / (config.product_name + ".log"));
}

}  // namespace

int main() {
  const std::string endpoint = required_env("VARENTA_TEST_UPDATE_ENDPOINT");
  const std::string pubkey = required_env("VARENTA_TEST_UPDATER_PUBKEY");
  const std::string authority = required_env("VARENTA_TEST_UPDATER_CA");

  const char* page_query = std::getenv("VARENTA_TEST_PAGE_QUERY");
  const std::string query = page_query != nullptr ? page_query : "";

  auto options = startup::detail::default_options();
  options.create_context = [create = options.create_context, endpoint, pubkey, query](assets::EmbeddedAssets assets) {
    config::Context context = create(std::move(assets));
    if (!query.empty()) {
      for (auto& window : context.config.app.windows) window.url += "?" + query;
    }
    for (auto& [name, settings] : context.config.plugins) {
      if (name == "updater") {
        settings["endpoints"] = nlohmann::ordered_json::array({endpoint});
        settings["pubkey"] = pubkey;
      }
    }
    return context;
  };
  options.make_builder = [authority] {
    return startup::detail::make_builder_with(
        plugins::updater::Builder().trust_authority_file(authority).channel_lookup(held_channel));
  };
  startup::detail::run_with(std::move(options));
}
