/*
 * Connects pages to commands. Pages first run the scripts from initialization_scripts, which carry
 * this run's invoke key and the endpoint. Calls then arrive as ipc-scheme requests or as web
 * messages. Both paths parse the call, drop any without the key, and pass the rest to handle_call,
 * which checks access and dispatches an Invoke holding a Resolver. EndpointResolver answers the
 * scheme request on the loop thread, PageResolver answers by running the page's callback through
 * run_in_page, and each answers at most once.
 */
#include "shell/bridge.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <variant>

#include "acl/access.hpp"
#include "shell/app.hpp"
#include "shell/page_scripts.hpp"
#include "shell/windows.hpp"

namespace shell {

namespace scripts {

std::string fill(std::string_view script, std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  out.reserve(script.size());
  std::size_t at = 0;
  while (at < script.size()) {
    const std::size_t open = script.find('@', at);
    const std::size_t close = open == std::string_view::npos ? open : script.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = script.substr(open + 1, close - open - 1);
    const auto* value = std::find_if(values.begin(), values.end(), [name](const auto& v) { return v.first == name; });
    out.append(script.substr(at, open - at));
    if (value == values.end()) {
      out.push_back('@');  // not a placeholder: keep the text
      at = open + 1;
      continue;
    }
    out.append(value->second);
    at = close + 1;
  }
  out.append(script.substr(at));
  return out;
}

}  // namespace scripts

namespace {

// JSON string syntax also reads as a quoted, escaped JavaScript string literal, so a filled-in
// label or key stays a single string in the script.
std::string js_string(std::string_view text) { return nlohmann::json(text).dump(); }

// One line on standard error for a dropped request; the command name is printed escaped,
// since a page chose it.
void report_key_mismatch(std::string_view command) {
  // ensure_ascii with the replace handler escapes every non-ASCII character and turns invalid
  // UTF-8 into U+FFFD, so the line is plain ASCII and the dump does not throw.
  std::fprintf(stderr, "invoke key mismatch: the call of %s does not carry this run's key and was dropped\n",
               nlohmann::json(command).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace).c_str());
  std::fflush(stderr);
}

// Answers through the endpoint request that carried the call.
class EndpointResolver final : public Resolver {
 public:
  EndpointResolver(App& app, std::unique_ptr<platform::SchemeResponder> responder)
      : app_(app), responder_(std::move(responder)) {}

  // An unanswered request is abandoned; its responder belongs to the loop thread.
  ~EndpointResolver() override {
    // Off the loop thread the unanswered responder is handed to a posted task so it is released on
    // the loop thread; the shared_ptr keeps that lambda copyable.
    if (responder_ && !app_.backend().on_loop_thread()) {
      app_.run_on_main_thread([responder = std::shared_ptr<platform::SchemeResponder>(std::move(responder_))] {});
    }
  }

  void resolve(nlohmann::ordered_json value) override { finish(ipc::answer(true, value)); }
  void reject(std::string message) override { finish(ipc::answer(false, message)); }

 private:
  // Whoever takes the responder under the lock answers; a later resolve or reject finds it null
  // and returns. Off the loop thread the response travels with the responder to a posted task.
  void finish(platform::SchemeResponse response) {
    std::unique_ptr<platform::SchemeResponder> responder;
    {
      std::lock_guard lock(mutex_);
      responder = std::move(responder_);
    }
    if (!responder) return;  // answered already
    if (app_.backend().on_loop_thread()) {
      responder->respond(std::move(response));
      return;
    }
    app_.run_on_main_thread([responder = std::shared_ptr<platform::SchemeResponder>(std::move(responder)),
                             response = std::move(response)]() mutable { responder->respond(std::move(response)); });
  }

  App& app_;
  std::mutex mutex_;
  std::unique_ptr<platform::SchemeResponder> responder_;
};

// Answers a call of the web-message fallback by running its callback in the page.
class PageResolver final : public Resolver {
 public:
  PageResolver(App& app, std::string webview_label, std::uint32_t callback, std::uint32_t error)
      : app_(app), label_(std::move(webview_label)), callback_(callback), error_(error) {}

  void resolve(nlohmann::ordered_json value) override { finish(callback_, value); }
  void reject(std::string message) override { finish(error_, message); }

 private:
  void finish(std::uint32_t id, const nlohmann::ordered_json& value) {
    // exchange lets only the first resolve or reject run a callback, even when two threads race.
    if (answered_.exchange(true)) return;
    run_in_page(app_, label_, callback_script(id, value));
  }

  App& app_;
  std::string label_;
  std::uint32_t callback_;
  std::uint32_t error_;
  std::atomic<bool> answered_ = false;
};

}  // namespace

// The replace handler turns invalid UTF-8 into U+FFFD instead of throwing. For id 7 and {"ok":1}
// the script is window.__varenta.runCallback(7, {"ok":1});.
std::string callback_script(std::uint32_t id, const nlohmann::ordered_json& value) {
  return callback_script_json(id, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string callback_script_json(std::uint32_t id, std::string_view value_json) {
  return "window.__varenta.runCallback(" + std::to_string(id) + ", " + std::string(value_json) + ");";
}

bool run_in_page(App& app, const std::string& webview_label, std::string script) {
  auto window = app.get_window(webview_label);
  if (!window) return false;
  app.run_on_main_thread([&app, webview_label, script = std::move(script)]() mutable {
    // The web view is looked up again on the loop thread, since it may have closed after the check
    // above; the script is then dropped silently. True only means queued, and `app` must outlive
    // the task.
    auto current = app.get_window(webview_label);
    if (platform::WebView* webview = current ? current->webview() : nullptr)
      webview->evaluate_script(std::move(script));
  });
  return true;
}

std::vector<std::string> initialization_scripts(App& app, const std::string& webview_label) {
  const std::string label = js_string(webview_label);
  // Each filled value except FREEZE_PROTOTYPE goes through js_string and lands as a quoted
  // literal; the freeze flag is a bare true or false, and one label fills both label placeholders.
  std::vector<std::string> out{
      scripts::fill(scripts::ipc_object, {{"MESSAGE_HANDLER", js_string(kMessageHandlerName)}}),
      std::string(scripts::bootstrap),
      scripts::fill(scripts::transport, {{"INVOKE_KEY", js_string(app.invoke_key())},
                                         {"ENDPOINT", js_string(std::string(kIpcOrigin) + "/")}}),
      scripts::fill(scripts::metadata, {{"WINDOW_LABEL", label}, {"WEBVIEW_LABEL", label}}),
      scripts::fill(scripts::core,
                    {{"FREEZE_PROTOTYPE", app.config().app.security.freeze_prototype ? "true" : "false"}}),
  };
  for (const auto& plugin : app.plugins()) {
    for (auto& script : plugin->initialization_scripts()) out.push_back(std::move(script));
  }
  return out;
}

void handle_call(App& app, const std::string& webview_label, ipc::Call call, std::shared_ptr<Resolver> resolver) {
  // The web view label serves as the window label too. A refused call is rejected with the access
  // error and never dispatched.
  auto grant = acl::check_access(
      app.authority(), call.command,
      acl::CallSite{.window_label = webview_label, .webview_label = webview_label, .origin = call.origin});
  if (!grant) {
    resolver->reject(grant.error());
    return;
  }
  Invoke invoke;
  // plugin and command are taken from the split before call.command is moved into full_name below;
  // without a plugin part both keep their defaults.
  if (const auto split = acl::split_plugin_command(call.command)) {
    invoke.plugin = std::string(split->plugin);
    invoke.command = std::string(split->command);
  }
  invoke.full_name = std::move(call.command);
  invoke.args = std::move(call.args);
  invoke.raw_body = std::move(call.raw_body);
  invoke.raw = call.raw;
  invoke.grants = std::move(*grant);
  invoke.window_label = webview_label;
  invoke.webview_label = webview_label;
  invoke.resources = app.resources_of(webview_label);
  invoke.resolver = std::move(resolver);
  app.dispatch(std::move(invoke));
}

platform::SchemeHandler make_ipc_handler(App& app, const std::string& webview_label) {
  return [&app, webview_label](const platform::SchemeRequest& request,
                               std::unique_ptr<platform::SchemeResponder> responder) {
    auto outcome = ipc::read_request(request, app.invoke_key());
    if (auto* response = std::get_if<platform::SchemeResponse>(&outcome)) {
      responder->respond(std::move(*response));
    } else if (auto* mismatch = std::get_if<ipc::KeyMismatch>(&outcome)) {
      report_key_mismatch(mismatch->command);  // the responder goes unanswered: abandoned
    } else {
      // The responder moves into the resolver, which may answer later from any thread.
      handle_call(app, webview_label, std::get<ipc::Call>(std::move(outcome)),
                  std::make_shared<EndpointResolver>(app, std::move(responder)));
    }
  };
}

std::function<void(std::string, std::string)> make_message_handler(App& app, const std::string& webview_label) {
  return [&app, webview_label](const std::string& text, const std::string& document_url) {
    // An unreadable message is only logged, and a refusal runs the page's error callback with its
    // text. A parsed call gets a PageResolver aimed at its callback and error ids, read before the
    // call is moved.
    auto outcome = ipc::read_message(text, document_url, app.invoke_key());
    if (auto* unreadable = std::get_if<ipc::Unreadable>(&outcome)) {
      std::fprintf(stderr, "dropped a message of the web-message channel: %s\n", unreadable->reason.c_str());
      std::fflush(stderr);
    } else if (auto* refusal = std::get_if<ipc::MessageRefusal>(&outcome)) {
      run_in_page(app, webview_label, callback_script(refusal->error, refusal->text));
    } else if (auto* mismatch = std::get_if<ipc::KeyMismatch>(&outcome)) {
      report_key_mismatch(mismatch->command);
    } else {
      auto call = std::get<ipc::Call>(std::move(outcome));
      auto resolver = std::make_shared<PageResolver>(app, webview_label, call.callback, call.error);
      handle_call(app, webview_label, std::move(call), std::move(resolver));
    }
  };
}

}  // namespace shell
