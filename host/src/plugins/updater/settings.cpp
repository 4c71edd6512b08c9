/*
 * Reads the updater settings into Settings, checking the shape of each value as it goes and
 * failing on the first problem. Endpoints, the public key, the Windows object and the three flags
 * are read first. The scheme check on endpoints comes last because it depends on the
 * insecure-transport flag.
 */
#include "plugins/updater/settings.hpp"

#include "plugins/updater/http_client.hpp"
#include "plugins/updater/json_read.hpp"

namespace plugins::updater {
namespace {

using nlohmann::ordered_json;
namespace jr = json_read;

support::Result<InstallMode> read_install_mode(const ordered_json& windows) {
  auto mode = jr::optional_string(windows, {"installMode", "install-mode"});
  if (!mode) return mode.take_error();
  // An absent or null mode gives Passive, the same as the struct default.
  if (!*mode) return InstallMode::Passive;
  if (**mode == "basicUi") return InstallMode::BasicUi;
  if (**mode == "quiet") return InstallMode::Quiet;
  if (**mode == "passive") return InstallMode::Passive;
  // Matching is exact and case-sensitive, so "Quiet" fails here.
  return support::error("unknown variant `" + **mode + "`, expected one of `basicUi`, `quiet`, `passive`");
}

}  // namespace

support::Result<Settings> read_settings(const nlohmann::ordered_json* object) {
  // A null pointer reads as this empty object, which then fails with "missing field `pubkey`",
  // since an empty endpoint list is accepted.
  static const ordered_json empty = ordered_json::object();
  const ordered_json& o = object ? *object : empty;
  if (!o.is_object()) return jr::invalid_type(o, "an updater settings object");

  Settings s;
  auto endpoints = jr::string_list(o, {"endpoints"});
  if (!endpoints) return endpoints.take_error();
  s.endpoints = std::move(endpoints).value();
  auto pubkey = jr::required_string(o, {"pubkey"});
  if (!pubkey) return pubkey.take_error();
  s.pubkey = std::move(pubkey).value();

  // Without a Windows object, the install mode and installer arguments keep their defaults.
  if (const ordered_json* windows = jr::member(o, {"windows"})) {
    if (!windows->is_object()) return jr::invalid_type(*windows, "a Windows settings object");
    auto mode = read_install_mode(*windows);
    if (!mode) return mode.take_error();
    s.install_mode = *mode;
    auto args = jr::string_list(*windows, {"installerArgs", "installer-args"});
    if (!args) return args.take_error();
    s.installer_args = std::move(args).value();
  }

  // Each Flag binds a reference to a field of s, so one loop fills all three booleans; an absent
  // flag sets its field to false.
  struct Flag {
    std::initializer_list<std::string_view> keys;
    bool& target;
  };
  for (const Flag& flag : {
           Flag{{"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
                s.dangerous_insecure_transport_protocol},
           Flag{{"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"}, s.dangerous_accept_invalid_certs},
           Flag{{"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
                s.dangerous_accept_invalid_hostnames},
       }) {
    auto value = jr::optional_bool(o, flag.keys);
    if (!value) return value.take_error();
    flag.target = *value;
  }

  // Every endpoint must parse as a URL even when insecure transport is allowed; only the scheme
  // check is waived, and it compares with "https" exactly.
  for (const auto& endpoint : s.endpoints) {
    auto url = parse_url(endpoint);
    if (!url) return url.take_error();
    if (url->scheme != "https" && !s.dangerous_insecure_transport_protocol) {
      return support::error("The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
  return s;
}

}  // namespace plugins::updater
