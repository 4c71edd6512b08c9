/*
 * Lets a command stream messages to the page that passed a channel reference, the prefix followed
 * by the page's callback id, as an argument. Each send wraps the message in a frame with a rising
 * index and runs that callback in the page. Messages too long to go inline are kept by the channel
 * group under a numeric id that the frame carries instead; the page takes them with the fetch
 * command, and a page load discards what its web view left.
 */
#include "shell/channel.hpp"

#include <atomic>
#include <charconv>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/command_group.hpp"
#include "shell/groups.hpp"

namespace shell {
namespace {

// How a page's channel is written in an argument record.
constexpr std::string_view kReferencePrefix = "__VARENTA_CHANNEL__:";
// Messages whose JSON text is longer travel through the fetch command, not inline.
constexpr std::size_t kInlineLimit = 8192;

// The channel group: keeps large messages until their page fetches them.
class ChannelGroup final : public CommandGroup {
 public:
  explicit ChannelGroup(App& owner) : CommandGroup(owner, std::string(kChannelGroup)) {
    add("fetch", [this](App&, const Invoke& call) -> CommandResult {
      const auto id = integer_arg<std::uint64_t>(call, "id");
      std::lock_guard lock(mutex_);
      const auto it = stored_.find(id);
      // A message is handed only to the web view it was stored for and is erased when taken, so a
      // second fetch of the same id reports it not found.
      if (it == stored_.end() || it->second.first != call.webview_label) {
        return support::error("channel data " + std::to_string(id) + " not found");
      }
      nlohmann::json message = std::move(it->second.second);
      stored_.erase(it);
      return message;
    });
  }

  // Large messages for the page that was there are never fetched now.
  void on_page_load(PluginHost&, const std::string& webview_label) override {
    std::lock_guard lock(mutex_);
    std::erase_if(stored_, [&](const auto& entry) { return entry.second.first == webview_label; });
  }

  std::uint64_t store(std::string webview_label, nlohmann::json message) {
    std::lock_guard lock(mutex_);
    // Ids start at 1 and only grow, so an id is never reused while its message waits.
    const std::uint64_t id = next_++;
    stored_.emplace(id, std::pair{std::move(webview_label), std::move(message)});
    return id;
  }

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, std::pair<std::string, nlohmann::json>> stored_;
};

class PageChannel final : public Channel {
 public:
  PageChannel(App& app, ChannelGroup& group, std::string webview_label, std::uint32_t callback)
      : app_(app), group_(group), label_(std::move(webview_label)), callback_(callback) {}

  bool send(const nlohmann::json& message) override {
    const std::uint64_t index = next_index_.fetch_add(1);
    nlohmann::json frame{{"index", index}};
    // The length is measured on the same dump that callback_script writes; a 9000-character string
    // dumps to 9002 characters, above 8192, so it is stored and fetched.
    if (message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() > kInlineLimit) {
      frame["fetch"] = group_.store(label_, message);
    } else {
      frame["message"] = message;
    }
    return run_in_page(app_, label_, callback_script(callback_, frame));
  }

 private:
  App& app_;
  ChannelGroup& group_;
  std::string label_;
  std::uint32_t callback_;
  std::atomic<std::uint64_t> next_index_ = 0;
};

}  // namespace

std::unique_ptr<Plugin> make_channel_group(App& owner) { return std::make_unique<ChannelGroup>(owner); }

std::shared_ptr<Channel> channel_from_arg(App& app, const Invoke& call, const nlohmann::json& value) {
  if (!value.is_string()) return nullptr;
  std::string_view text = value.get_ref<const std::string&>();
  if (!text.starts_with(kReferencePrefix)) return nullptr;
  text.remove_prefix(kReferencePrefix.size());
  std::uint32_t callback = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), callback);
  // The rest must be decimal digits only that fit in 32 bits: "…:12" gives callback 12, while
  // "…:", "…:12x" or a number past 4294967295 give null.
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return nullptr;
  // Without a registered channel group there is nowhere to keep large messages, so no channel is
  // made.
  auto* group = dynamic_cast<ChannelGroup*>(app.find_plugin(kChannelGroup));
  if (group == nullptr) return nullptr;
  return std::make_shared<PageChannel>(app, *group, call.webview_label, callback);
}

}  // namespace shell
