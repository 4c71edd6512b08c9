/*
 * Registers the "updater" plugin's four commands and runs each call as its own spawned task, which
 * resolves or rejects with that command's answer. A check builds the running context and overrides
 * it with the call's headers, time-out, proxy, target and downgrade flag. When an update is found,
 * the check stores it in the page's resource table and answers with its id. The download commands
 * look that update up by id, fetch and verify the package, and send progress events to the call's
 * channel. "download" stores the staged package as a second resource; "download_and_install" and
 * "install" hand a package to the installer, using the settings and process arguments read in
 * initialize.
 */
#include "plugins/updater/updater_plugin.hpp"

#include <array>
#include <limits>

#include "platform/system.hpp"
#include "plugins/updater/download.hpp"
#include "plugins/updater/install.hpp"
#include "plugins/updater/json_read.hpp"
#include "shell/channel.hpp"
#include "shell/plugin_host.hpp"
#include "support/json_input.hpp"

namespace plugins::updater {
namespace {

using nlohmann::json;
// What a command answers; the check result's keys keep their order on the way to the page.
using Answer = nlohmann::ordered_json;
namespace jr = json_read;
namespace jin = support::json_input;

// run matches three of these names and sends every other call to install, so this list is what
// keeps an unknown command from being treated as "install".
constexpr std::array<std::string_view, 4> kCommands = {"check", "download_and_install", "download", "install"};

// Reads one argument of a call; failures name the argument and the command.
class Args {
 public:
  explicit Args(const shell::Invoke& call) : call_(call) {}

  // An absent key and a JSON null both give null, so an explicit null is read as an omitted
  // argument; arguments that are not an object give null for every key.
  const json* find(std::string_view key) const {
    if (!call_.args.is_object()) return nullptr;
    auto it = call_.args.find(key);
    return it == call_.args.end() || it->is_null() ? nullptr : &*it;
  }
  support::Error invalid(std::string_view key, const std::string& description) const {
    return support::error("invalid args `" + std::string(key) + "` for command `" + call_.command +
                          "`: " + description);
  }
  support::Error invalid_type(std::string_view key, const json& value, std::string_view expected) const {
    return invalid(key, jr::invalid_type(value, expected).message);
  }

  // Absent or null gives an empty optional; a value such as 1.5 or "7" is not an integer and fails
  // as not a u64, as does any integer that jin::integer rejects for u64.
  support::Result<std::optional<std::uint64_t>> unsigned_number(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::optional<std::uint64_t>();
    const auto number = value->is_number_integer() ? jin::integer<std::uint64_t>(*value) : std::nullopt;
    if (!number) return invalid_type(key, *value, "u64");
    return std::optional<std::uint64_t>(*number);
  }
  // Unlike the other readers, this one requires its key; for example, 4294967295 becomes the id,
  // while 4294967296 passes as a u64 but fails as out of range.
  support::Result<std::uint32_t> resource_id(std::string_view key) const {
    auto value = unsigned_number(key);
    if (!value) return value.take_error();
    if (!*value) return invalid(key, "missing required key " + std::string(key));
    if (**value > std::numeric_limits<std::uint32_t>::max()) return invalid(key, "resource id out of range");
    return static_cast<std::uint32_t>(**value);
  }
  support::Result<std::optional<std::string>> text(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return invalid_type(key, *value, "a string");
    return std::optional<std::string>(value->get<std::string>());
  }
  // An absent or null flag reads as false, so allowDowngrades defaults to the Newer rule.
  support::Result<bool> flag(std::string_view key) const {
    const json* value = find(key);
    if (!value) return false;
    if (!value->is_boolean()) return invalid_type(key, *value, "a boolean");
    return value->get<bool>();
  }
  // A list of [name, value] pairs, each a valid HTTP header.
  support::Result<std::optional<Headers>> headers(std::string_view key) const {
    const json* value = find(key);
    if (!value) return std::optional<Headers>();
    if (!value->is_array()) return invalid_type(key, *value, "a sequence");
    Headers out;
    for (const auto& pair : *value) {
      // The first element that is not exactly two strings, such as ["Accept"] or ["X", 1], fails
      // the whole list, and a pair that validate_header rejects fails with that function's
      // message.
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
        return invalid_type(key, pair, "a pair of strings");
      }
      Header header{pair[0].get<std::string>(), pair[1].get<std::string>()};
      if (auto valid = validate_header(header); !valid) return invalid(key, valid.error());
      out.push_back(std::move(header));
    }
    // An empty array still gives a present, empty list, which replaces the default headers with
    // none.
    return std::optional<Headers>(std::move(out));
  }
  support::Result<std::optional<std::chrono::milliseconds>> timeout(std::string_view key) const {
    auto value = unsigned_number(key);
    if (!value) return value.take_error();
    if (!*value) return std::optional<std::chrono::milliseconds>();
    // Counts above long's maximum are refused before the cast to a 64-bit count.
    if (**value > static_cast<std::uint64_t>(std::numeric_limits<long>::max()))
      return invalid(key, "time-out too long");
    return std::optional(std::chrono::milliseconds(static_cast<std::int64_t>(**value)));
  }

 private:
  const shell::Invoke& call_;
};

// Used both when no resource has the id and when the id holds a resource of another type.
std::string invalid_rid(std::uint32_t rid) { return "The resource id " + std::to_string(rid) + " is invalid."; }

class UpdaterPlugin final : public shell::Plugin {
 public:
  // A null lookup is replaced by the host's channel_from_arg, so channel_lookup_ always holds a
  // callable when fetch uses it.
  UpdaterPlugin(std::optional<std::string> ca_file, Builder::ChannelLookup channel_lookup)
      : ca_file_(std::move(ca_file)),
        channel_lookup_(channel_lookup ? std::move(channel_lookup)
                                       : [](shell::PluginHost& app, const shell::Invoke& call, const json& value) {
                                           return app.channel_from_arg(call, value);
                                         }) {}

  std::string_view name() const override { return "updater"; }

  // A settings error fails initialization; the process arguments captured here go to every check
  // and every install request.
  support::Result<void> initialize(shell::PluginHost& app) override {
    auto settings = read_settings(app.config().plugin("updater"));
    if (!settings) return settings.take_error();
    settings_ = std::move(settings).value();
    process_args_ = platform::process_arguments();
    return {};
  }

  bool has_command(std::string_view command) const override {
    return std::find(kCommands.begin(), kCommands.end(), command) != kCommands.end();
  }

  // The task captures this plugin and the host by reference, so both must outlive every spawned
  // call.
  void invoke(shell::PluginHost& app, shell::Invoke invoked) override {
    // Every call is its own task, so that checks and downloads never wait for each other.
    app.spawn(std::move(invoked), [this, &app](const shell::Invoke& call) {
      support::Result<Answer> answer = run(app, call);
      if (answer) {
        call.resolve(std::move(answer).value());
      } else {
        call.reject(answer.error());
      }
    });
  }

 private:
  // has_command admits only the four names in kCommands, so a call reaching the last line is
  // "install".
  support::Result<Answer> run(shell::PluginHost& app, const shell::Invoke& call) {
    if (call.command == "check") return check_command(app, call);
    if (call.command == "download") return download_command(app, call);
    if (call.command == "download_and_install") return download_and_install_command(app, call);
    return install_command(app, call);
  }

  // The running context fails first; then each argument is parsed and checked before any is
  // applied. Headers replace the context's only when given, while timeout, proxy and target
  // overwrite the context's values even when absent.
  support::Result<Answer> check_command(shell::PluginHost& app, const shell::Invoke& call) {
    const Args args(call);
    auto context = running_context(app.package_info());
    if (!context) return context.take_error();
    auto headers = args.headers("headers");
    if (!headers) return headers.take_error();
    auto timeout = args.timeout("timeout");
    if (!timeout) return timeout.take_error();
    auto proxy = args.text("proxy");
    if (!proxy) return proxy.take_error();
    auto target = args.text("target");
    if (!target) return target.take_error();
    auto downgrades = args.flag("allowDowngrades");
    if (!downgrades) return downgrades.take_error();
    if (*headers) context->headers = std::move(**headers);
    context->timeout = *timeout;
    context->proxy = std::move(*proxy);
    context->target = std::move(*target);
    context->rule = *downgrades ? VersionRule::Different : VersionRule::Newer;

    auto update = check({.settings = settings_,
                         .context = *context,
                         .process_args = process_args_,
                         .ca_file = ca_file_,
                         .stop = app.stop_token()});
    if (!update) return update.take_error();
    // An empty result from check means no update applies, and the page receives null instead of a
    // resource id.
    if (!*update) return Answer(nullptr);
    auto kept = std::make_shared<UpdateResource>(std::move(**update));
    const std::uint32_t rid = call.resources->add(kept);
    // The record stays in the resource table under rid, where fetch and install_command later find
    // it by that id.
    return check_result(rid, kept->update);
  }

  // Steps shared by the two download commands: the record by id, the call's headers and
  // time-out, the transfer with its events, the signature check.
  support::Result<StagedPackage> fetch(shell::PluginHost& app, const shell::Invoke& call, Update& update) {
    // The call's headers and time-out are written to the caller's `update`, which later feeds
    // install_request; a time-out overrides only when given.
    const Args args(call);
    auto rid = args.resource_id("rid");
    if (!rid) return rid.take_error();
    auto kept = call.resources->get_as<UpdateResource>(*rid);
    if (!kept) return support::error(invalid_rid(*rid));
    update = kept->update;
    auto headers = args.headers("headers");
    if (!headers) return headers.take_error();
    if (*headers) update.headers = std::move(**headers);
    auto timeout = args.timeout("timeout");
    if (!timeout) return timeout.take_error();
    if (*timeout) update.timeout = *timeout;

    const json* on_event = args.find("onEvent");
    // onEvent is required even though events may go nowhere: a lookup that returns no channel
    // still lets the download run, with every event dropped.
    if (!on_event) return args.invalid("onEvent", "missing required key onEvent");
    const std::shared_ptr<shell::Channel> channel = channel_lookup_(app, call, *on_event);
    return download(
        update, ca_file_, platform::temp_dir(),
        [&channel](const json& event) {
          if (channel) (void)channel->send(event);  // an undelivered event is not an error
        },
        app.stop_token());
  }

  // The two callbacks call into the host captured by reference; the exit status passed to
  // exit_process is ignored, and the host's exit_for_installer does the exit.
  InstallRequest install_request(shell::PluginHost& app, const Update& update, StagedPackage package) const {
    return InstallRequest{
        .package = std::move(package),
        .product_name = update.product_name,
        .version = update.version,
        .mode = update.settings.install_mode,
        .installer_args = update.settings.installer_args,
        .process_args = update.process_args,
        .cleanup_before_exit = [&app] { app.cleanup_before_exit(); },
        .exit_process = [&app](int /*0 once the installer has started*/) { app.exit_for_installer(); },
    };
  }

  support::Result<Answer> download_command(shell::PluginHost& app, const shell::Invoke& call) {
    Update update;
    auto package = fetch(app, call, update);
    if (!package) return package.take_error();
    // The answer is the package's new resource id, which install_command takes as bytesRid
    // together with the update's id.
    return Answer(call.resources->add(std::make_shared<PackageResource>(std::move(package).value())));
  }

  support::Result<Answer> download_and_install_command(shell::PluginHost& app, const shell::Invoke& call) {
    Update update;
    auto package = fetch(app, call, update);
    if (!package) return package.take_error();
    // No package resource is created here: the staged package goes straight to the installer, and
    // success answers null.
    if (auto installed = install(install_request(app, update, std::move(package).value())); !installed) {
      return installed.take_error();
    }
    return Answer(nullptr);
  }

  support::Result<Answer> install_command(shell::PluginHost& app, const shell::Invoke& call) {
    const Args args(call);
    auto update_rid = args.resource_id("updateRid");
    if (!update_rid) return update_rid.take_error();
    auto bytes_rid = args.resource_id("bytesRid");
    if (!bytes_rid) return bytes_rid.take_error();
    // Both ids are looked up before anything is closed, so a wrong updateRid or bytesRid leaves
    // the package resource in the table.
    auto kept = call.resources->get_as<UpdateResource>(*update_rid);
    if (!kept) return support::error(invalid_rid(*update_rid));
    auto package = call.resources->get_as<PackageResource>(*bytes_rid);
    if (!package) return support::error(invalid_rid(*bytes_rid));
    // The install moves the file away, so the resource is closed first: of two installs of
    // the same package, only the one that closed it goes on.
    if (!call.resources->close(*bytes_rid)) return support::error(invalid_rid(*bytes_rid));
    // The package is moved out of the resource that was just closed and into the install request.
    auto installed = install(install_request(app, kept->update, std::move(package->package)));
    if (!installed) return installed.take_error();
    return Answer(nullptr);
  }

  // When set, ca_file_ is passed to every check and download as their certificate authority file.
  std::optional<std::string> ca_file_;
  Builder::ChannelLookup channel_lookup_;
  Settings settings_;
  std::vector<std::string> process_args_;
};

}  // namespace

// The builder's options are moved into the plugin, leaving the builder's members in a moved-from
// state.
std::unique_ptr<shell::Plugin> Builder::build() {
  return std::make_unique<UpdaterPlugin>(std::move(ca_file_), std::move(channel_lookup_));
}

}  // namespace plugins::updater
