#include "shell/groups.hpp"

#include <string>

namespace shell {
namespace {

// A group that carries its name only; its commands answer "not found".
class NamedGroup final : public Plugin {
 public:
  explicit NamedGroup(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }

 private:
  std::string name_;
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_groups() {
  std::vector<std::unique_ptr<Plugin>> groups;
  for (const char* name : {"path", "event", "window", "webview", "app", "resources", "image", "menu", "channel"}) {
    groups.push_back(std::make_unique<NamedGroup>(name));
  }
  return groups;
}

}  // namespace shell
