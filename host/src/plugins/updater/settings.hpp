#pragma once
// The updater's settings, read once from the compiled configuration's "updater" object.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugins/updater/install.hpp"
#include "support/result.hpp"

namespace plugins::updater {

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of the minisign public-key text
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
};

// Reads the settings (keys in camel case or kebab case) and checks that every endpoint is
// HTTPS unless insecure transport is allowed. A null object reads as an empty one.
support::Result<Settings> read_settings(const nlohmann::ordered_json* object);

}  // namespace plugins::updater
