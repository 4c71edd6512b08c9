#include "shell/channel.hpp"

#include <mutex>

namespace shell {
namespace {

std::mutex lookup_mutex;
ChannelLookup& lookup() {
  static ChannelLookup installed;
  return installed;
}

}  // namespace

std::shared_ptr<Channel> channel_from_arg(App& app, const Invoke& call, const nlohmann::json& value) {
  ChannelLookup current;
  {
    std::lock_guard lock(lookup_mutex);
    current = lookup();
  }
  return current ? current(app, call, value) : nullptr;
}

void set_channel_lookup(ChannelLookup replacement) {
  std::lock_guard lock(lookup_mutex);
  lookup() = std::move(replacement);
}

}  // namespace shell
