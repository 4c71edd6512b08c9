// The event group: pages listen for events by name and emit them to every listener or to
// the listeners of one target.
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/command_group.hpp"

namespace shell {
namespace {

// Event names: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

support::Result<std::string> event_arg(const Invoke& call) {
  std::string name = call.args.at("event").get<std::string>();
  if (!valid_event_name(name)) {
    return support::error("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  return name;
}

// A listener's or an emit's target: "Any", or a label ("main") with its kind.
struct Target {
  bool any = true;
  std::string label;
};

Target target_arg(const nlohmann::json& value) {
  if (value.is_string()) return Target{false, value.get<std::string>()};
  const auto kind = value.at("kind").get<std::string>();
  if (kind == "Any" || kind == "App") return Target{};
  return Target{false, value.at("label").get<std::string>()};
}

// The event's payload, null when absent; read in place, since a page's value is never copied.
const nlohmann::json& payload_arg(const Invoke& call) {
  static const nlohmann::json none;
  const auto it = call.args.find("payload");
  return it == call.args.end() ? none : *it;
}

struct Listener {
  std::uint32_t id;
  std::string event;
  Target target;
  std::string webview;  // the page that listens
  std::uint32_t handler;
};

class EventGroup final : public CommandGroup {
 public:
  explicit EventGroup(App& owner) : CommandGroup(owner, "event") {
    add("listen", [this](App&, const Invoke& call) -> CommandResult {
      auto event = event_arg(call);
      if (!event) return event.take_error();
      Listener listener{0, std::move(*event), target_arg(call.args.value("target", nlohmann::json{{"kind", "Any"}})),
                        call.webview_label, integer_arg<std::uint32_t>(call, "handler")};
      std::lock_guard lock(mutex_);
      listener.id = next_id_++;
      listeners_.push_back(std::move(listener));
      return nlohmann::json(listeners_.back().id);
    });
    add("unlisten", [this](App&, const Invoke& call) -> CommandResult {
      auto event = event_arg(call);
      if (!event) return event.take_error();
      const auto id = integer_arg<std::uint32_t>(call, "eventId");
      std::lock_guard lock(mutex_);
      std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == *event; });
      return nlohmann::json(nullptr);
    });
    add("emit", [this](App& app, const Invoke& call) -> CommandResult {
      auto event = event_arg(call);
      if (!event) return event.take_error();
      emit(app, *event, payload_arg(call), nullptr);
      return nlohmann::json(nullptr);
    });
    add("emit_to", [this](App& app, const Invoke& call) -> CommandResult {
      const Target target = target_arg(call.args.at("target"));
      auto event = event_arg(call);
      if (!event) return event.take_error();
      emit(app, *event, payload_arg(call), &target);
      return nlohmann::json(nullptr);
    });
  }

  void on_page_load(PluginHost&, const std::string& webview_label) override {
    // The new document has none of the old one's handlers.
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview_label; });
  }

  // Delivers to the event's listeners (native events too, through emit_to_page); with a
  // labelled target, to those in the target's page and those that listen on its label.
  void emit(App& app, const std::string& event, const nlohmann::json& payload, const Target* target) {
    std::vector<Listener> receivers;
    {
      std::lock_guard lock(mutex_);
      for (const auto& l : listeners_) {
        if (l.event != event) continue;
        if (target != nullptr && !target->any && l.webview != target->label &&
            (l.target.any || l.target.label != target->label)) {
          continue;
        }
        receivers.push_back(l);
      }
    }
    if (receivers.empty()) return;
    // The payload is written once for every receiver.
    const std::string event_text = nlohmann::json(event).dump();
    const std::string payload_text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    for (const auto& l : receivers) {
      std::string message = R"({"event":)";
      message.append(event_text).append(R"(,"id":)").append(std::to_string(l.id));
      message.append(R"(,"payload":)").append(payload_text).append("}");
      run_in_page(app, l.webview, callback_script_json(l.handler, message));
    }
  }

 private:
  std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::vector<Listener> listeners_;
};

}  // namespace

std::unique_ptr<Plugin> make_event_group(App& owner) { return std::make_unique<EventGroup>(owner); }

void emit_to_page(App& app, const std::string& webview_label, const std::string& event, const nlohmann::json& payload) {
  auto* group = dynamic_cast<EventGroup*>(app.find_plugin("event"));
  if (group == nullptr) return;
  const Target target{false, webview_label};
  group->emit(app, event, payload, &target);
}

}  // namespace shell
