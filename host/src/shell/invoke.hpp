#pragma once
// One command call as a plugin receives it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acl/acl.hpp"
#include "shell/resources.hpp"

namespace shell {

// Answers a call, once; callable from any thread. The answer reaches the page on the loop
// thread, its object keys in the order the command gave them.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual void resolve(nlohmann::ordered_json value) = 0;
  virtual void reject(std::string message) = 0;
};

struct Invoke {
  std::string full_name;                           // as the page sent it
  std::string plugin;                              // the part after "plugin:" before "|"
  std::string command;                             // the part after "|"
  nlohmann::json args = nlohmann::json::object();  // the JSON body
  std::vector<std::uint8_t> raw_body;              // an "application/octet-stream" body
  bool raw = false;
  std::vector<acl::GrantEntry> grants;  // the matching entries of the access check
  std::string window_label;
  std::string webview_label;
  std::shared_ptr<ResourceTable> resources;  // the calling web view's
  std::shared_ptr<Resolver> resolver;

  void resolve(nlohmann::ordered_json value) const { resolver->resolve(std::move(value)); }
  void reject(std::string message) const { resolver->reject(std::move(message)); }
};

}  // namespace shell
