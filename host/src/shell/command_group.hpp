#pragma once
// A built-in command group: a named plugin whose commands are handlers that answer at once
// with a value or an error text. Argument records that do not fit a command are refused.
// The groups are the shell's own: each is made for the application that registers it and
// works on the whole of it, not only on what the plugin host offers.

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/plugin.hpp"
#include "support/json_input.hpp"
#include "support/result.hpp"

namespace shell {

class App;

using CommandResult = support::Result<nlohmann::json>;
using CommandHandler = std::function<CommandResult(App&, const Invoke&)>;

// An argument that does not fit its command; the group answers "invalid args for command
// <command>: " and this text, as for an argument of the wrong type.
struct InvalidArgs : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The number argument `name` of `call` as an integer of type T (a fraction counts as its
// integer part). Throws InvalidArgs when the number is out of T's range or not finite, and
// the JSON library's error when the argument is missing or not a number.
template <class T>
T integer_arg(const Invoke& call, const char* name) {
  const nlohmann::json& value = call.args.at(name);
  if (!value.is_number()) return value.get<T>();  // the library's own type error
  if (const auto n = support::json_input::integer<T>(value)) return *n;
  throw InvalidArgs("`" + std::string(name) + "` must be a number from " +
                    std::to_string(std::numeric_limits<T>::min()) + " to " +
                    std::to_string(std::numeric_limits<T>::max()));
}

class CommandGroup : public Plugin {
 public:
  CommandGroup(App& app, std::string name, std::vector<std::string> scripts = {})
      : app_(app), name_(std::move(name)), scripts_(std::move(scripts)) {}

  std::string_view name() const override { return name_; }
  std::vector<std::string> initialization_scripts() const override { return scripts_; }
  bool has_command(std::string_view command) const override { return handlers_.find(command) != handlers_.end(); }
  void invoke(PluginHost&, Invoke call) override;

  CommandGroup& add(std::string command, CommandHandler handler) {
    handlers_.emplace(std::move(command), std::move(handler));
    return *this;
  }

 protected:
  App& app() const { return app_; }

 private:
  App& app_;
  std::string name_;
  std::vector<std::string> scripts_;
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// The groups, each with its commands.
std::unique_ptr<Plugin> make_path_group(App& owner);
std::unique_ptr<Plugin> make_event_group(App& owner);
std::unique_ptr<Plugin> make_window_group(App& owner);
std::unique_ptr<Plugin> make_webview_group(App& owner);
std::unique_ptr<Plugin> make_app_group(App& owner);
std::unique_ptr<Plugin> make_image_group(App& owner);
std::unique_ptr<Plugin> make_menu_group(App& owner);
std::unique_ptr<Plugin> make_channel_group(App& owner);

// A command that exists for another desktop system only: it answers that it is not
// available here.
CommandHandler unavailable(std::string command);

// Sends an event from native code as `emit_to` does for the page `webview_label`: to the
// listeners in that page and those that listen on its label.
void emit_to_page(App& app, const std::string& webview_label, const std::string& event, const nlohmann::json& payload);

}  // namespace shell
