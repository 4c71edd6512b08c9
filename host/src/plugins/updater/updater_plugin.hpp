#pragma once
// The updater plugin: checks the update server for a newer release, downloads and verifies
// it, and starts its installer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/updater/check.hpp"
#include "plugins/updater/staged_package.hpp"
#include "shell/channel.hpp"
#include "shell/plugin.hpp"
#include "shell/resources.hpp"

namespace plugins::updater {

// What the plugin keeps in a page's resource table.
struct UpdateResource final : shell::Resource {
  explicit UpdateResource(Update u) : update(std::move(u)) {}
  Update update;
};
struct PackageResource final : shell::Resource {
  explicit PackageResource(StagedPackage p) : package(std::move(p)) {}
  StagedPackage package;  // verified; removed with the resource unless installed
};

class Builder {
 public:
  // Tests only: a certificate authority file that replaces the system's for every request,
  // so that a loopback server with its own certificate passes full verification.
  Builder& trust_authority_file(std::string path) {
    ca_file_ = std::move(path);
    return *this;
  }
  // Tests only: how a command's channel argument is found (the shell's lookup otherwise).
  using ChannelLookup =
      std::function<std::shared_ptr<shell::Channel>(shell::PluginHost&, const shell::Invoke&, const nlohmann::json&)>;
  Builder& channel_lookup(ChannelLookup lookup) {
    channel_lookup_ = std::move(lookup);
    return *this;
  }
  std::unique_ptr<shell::Plugin> build();

 private:
  std::optional<std::string> ca_file_;
  ChannelLookup channel_lookup_;
};

}  // namespace plugins::updater
