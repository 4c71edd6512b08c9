// The bridge test build: the real start-up with one more plugin, "testing", whose commands
// the test page needs and no built-in command offers, granted to the main window's local
// pages beside the program's own grant.
//
//   slow {ms, value}         answers `value` after `ms` milliseconds, from a worker
//   count {channel, count}   sends `count` updater-style events on the channel, in order,
//                            every 20th with a note larger than a channel's inline limit
//   remote_page              the address in VARENTA_TEST_REMOTE_PAGE (a page of another
//                            origin that the test serves on loopback)
//   invoke_key               this run's invoke key, which the page hands to its frames to
//                            play a frame that got hold of it
//   bytes                    the length of the raw body it was given
//
// VARENTA_TEST_START_PAGE, when set, names the page the main window opens instead of
// index.html.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "shell/app.hpp"
#include "shell/channel.hpp"
#include "startup/create_context.hpp"
#include "startup/run.hpp"

namespace {

using nlohmann::json;

class TestingPlugin final : public shell::Plugin {
 public:
  std::string_view name() const override { return "testing"; }
  bool has_command(std::string_view command) const override {
    return command == "slow" || command == "count" || command == "remote_page" || command == "invoke_key" ||
           command == "bytes";
  }

  void invoke(shell::PluginHost& app, shell::Invoke call) override {
    if (call.command == "bytes") {
      call.resolve(call.raw_body.size());
    } else if (call.command == "remote_page") {
      const char* page = std::getenv("VARENTA_TEST_REMOTE_PAGE");
      call.resolve(page != nullptr ? json(page) : json(nullptr));
    } else if (call.command == "invoke_key") {
      // The key is the shell's, not a plugin's: this test plugin asks the application itself.
      call.resolve(static_cast<shell::App&>(app).invoke_key());
    } else if (call.command == "slow") {
      const auto ms = call.args.value("ms", 0);
      app.spawn([ms, call = std::move(call)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        call.resolve(call.args.value("value", json(nullptr)));
      });
    } else {
      auto channel = app.channel_from_arg(call, call.args.value("channel", json()));
      if (!channel) return call.reject("no channel");
      const auto count = call.args.value("count", 0);
      app.spawn([count, channel, call = std::move(call)] {
        for (int i = 0; i < count; ++i) channel->send(event(i, count));
        call.resolve(count);
      });
    }
  }

 private:
  // The download's progress events: Started, Progress (with the event's index as the chunk
  // length, and now and then a long note), Finished.
  static json event(int index, int count) {
    if (index == 0) return {{"event", "Started"}, {"data", {{"contentLength", count}}}};
    if (index == count - 1) return {{"event", "Finished"}};
    json progress{{"event", "Progress"}, {"data", {{"chunkLength", index}}}};
    if (index % 20 == 0) progress["data"]["note"] = std::string(9000 + static_cast<std::size_t>(index), 'n');
    return progress;
  }
};

config::Context testing_context(assets::EmbeddedAssets assets) {
  config::Context context = startup::create_context(std::move(assets));
  const acl::Authority& own = context.authority;
  acl::ResolvedTables tables{.allowed = own.allowed(), .denied = own.denied()};
  for (const char* command : {"plugin:testing|slow", "plugin:testing|count", "plugin:testing|remote_page",
                              "plugin:testing|invoke_key", "plugin:testing|bytes"}) {
    tables.allowed[command] = {acl::GrantEntry{.windows = {"main"}}};
  }
  context.authority = acl::Authority(own.manifests(), std::move(tables), own.app_commands_subject());
  if (const char* page = std::getenv("VARENTA_TEST_START_PAGE")) context.config.app.windows.at(0).url = page;
  return context;
}

}  // namespace

int main() {
  auto options = startup::detail::default_options();
  options.create_context = testing_context;
  options.make_builder = [] {
    shell::Builder builder = startup::detail::make_builder();
    builder.plugin(std::make_unique<TestingPlugin>());
    return builder;
  };
  startup::detail::run_with(std::move(options));
}
