#pragma once
// The argument of the page command `log`: a record from the web application.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/logging.hpp"
#include "support/result.hpp"

namespace plugins::log {

struct PageRecord {
  logging::Level level = logging::Level::Info;
  std::string target;  // "webview", or "webview:" and the location
  std::string message;
  std::optional<std::string> file;
  std::optional<std::uint32_t> line;
  std::optional<std::map<std::string, std::string>> key_values;

  // A view of this record for the logger; valid while this record is.
  logging::Record record() const;
};

// Decodes {"level": 1..5, "message": text, "location"?: text, "file"?: text,
// "line"?: u32, "keyValues"?: {text: text}}. The error names the argument, the command
// and the cause.
support::Result<PageRecord> decode_log_call(const nlohmann::json& args);

}  // namespace plugins::log
