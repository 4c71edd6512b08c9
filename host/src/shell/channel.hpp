#pragma once
// Channels: an ordered stream of messages from a command to the page that passed the
// channel as one of its arguments.

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"

namespace shell {

class App;

class Channel {
 public:
  virtual ~Channel() = default;
  // Sends one message; false when it could not be delivered.
  virtual bool send(const nlohmann::json& message) = 0;
};

// The channel that a command argument names for the calling page, or null when it names none.
std::shared_ptr<Channel> channel_from_arg(App& app, const Invoke& call, const nlohmann::json& value);

// Replaces how channel arguments are looked up (tests install a recording one).
using ChannelLookup = std::function<std::shared_ptr<Channel>(App&, const Invoke&, const nlohmann::json&)>;
void set_channel_lookup(ChannelLookup lookup);

}  // namespace shell
