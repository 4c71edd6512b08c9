#pragma once
// A channel that a page passed as a command argument: the native side sends it an ordered
// sequence of messages. Each travels with its index, so the page delivers them in order;
// a large one is kept here and collected by the page with the channel-data fetch command.

#include <memory>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"

namespace shell {

class App;

class Channel {
 public:
  virtual ~Channel() = default;
  // Sends one message; callable from any thread. False when the page is gone.
  virtual bool send(const nlohmann::json& message) = 0;
};

// The channel that `value` (an argument of `call`) refers to; null when it is not a
// channel reference.
std::shared_ptr<Channel> channel_from_arg(App& app, const Invoke& call, const nlohmann::json& value);

}  // namespace shell
