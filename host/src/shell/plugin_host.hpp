#pragma once
// What a plugin may use of the running application: the configuration and package
// information, the open windows (through the platform's window contract) and the monitors,
// the asynchronous runtime, the channels that pages pass to commands, the clean-up before
// an exit and the end of the process once an installer has been started. The shell hands
// it to every plugin hook; nothing else of the application (its backend, its window table,
// its event loop) is reachable through it.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "platform/platform.hpp"
#include "shell/invoke.hpp"

namespace shell {

class Channel;

class PluginHost {
 public:
  virtual ~PluginHost() = default;
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  virtual const config::Config& config() const = 0;
  virtual const config::PackageInfo& package_info() const = 0;

  // The open window of that label; null when there is none (any more).
  virtual std::shared_ptr<platform::Window> get_window(std::string_view label) const = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  virtual std::vector<platform::Monitor> available_monitors() const = 0;

  // Runs a task on the asynchronous runtime; an exception escaping it is logged.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs a command's work as a task that is handed its call; an exception escaping it
  // rejects the call with the exception's text.
  virtual void spawn(Invoke call, std::function<void(const Invoke&)> task) = 0;
  // Requested when the application ends: a task's long work (a transfer) watches it and
  // gives up, so that the workers can be joined at once.
  virtual std::stop_token stop_token() const = 0;

  // The channel that `value` (an argument of `call`) refers to; null when it is not a
  // channel reference.
  virtual std::shared_ptr<Channel> channel_from_arg(const Invoke& call, const nlohmann::json& value) = 0;

  // Releases every native resource that pages hold (the resource tables).
  virtual void cleanup_before_exit() = 0;
  // Ends the process at once with exit code 0, for an installer that has been started and
  // replaces this program; the caller has cleaned up what it must.
  [[noreturn]] virtual void exit_for_installer() = 0;

 protected:
  PluginHost() = default;
};

}  // namespace shell
