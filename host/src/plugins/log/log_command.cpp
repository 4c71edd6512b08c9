/*
 * Turns the JSON arguments of the page command `log` into a PageRecord. Each field is checked in a
 * fixed order, and decoding returns on the first one that is missing or of the wrong type. The
 * helpers in the unnamed namespace build the error text: describe names the kind of value found,
 * invalid adds the argument and the command, and wrong_type joins what was expected with what was
 * found. PageRecord::record then lends the logger a Record whose file and key_values point into
 * the PageRecord, so the PageRecord must outlive that view.
 */
#include "plugins/log/log_command.hpp"

#include <limits>

#include "support/json_input.hpp"

namespace plugins::log {
namespace {

using nlohmann::json;

std::string describe(const json& value) {
  // Numbers are tested first so the message shows the value itself, e.g. "found the number -3" for
  // a level of -3; every other kind is named only by its type.
  if (value.is_number()) return "the number " + value.dump();
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::string:
      return "a text";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "an object";
    default:
      return "a binary value";
  }
}

support::Error invalid(std::string_view argument, const std::string& cause) {
  return support::error("invalid args `" + std::string(argument) + "` for command `log`: " + cause);
}

support::Error wrong_type(std::string_view argument, std::string_view expected, const json& found) {
  return invalid(argument, "expected " + std::string(expected) + ", found " + describe(found));
}

// A whole number of zero or more, however the JSON value stores it.
std::optional<std::uint64_t> as_unsigned(const json& value) {
  // A float such as 2.0 is refused here even though it is whole; whether an integer fits the
  // unsigned range is left to json_input::integer.
  if (!value.is_number_integer()) return std::nullopt;
  return support::json_input::integer<std::uint64_t>(value);
}

const json* find(const json& args, std::string_view key) {
  auto it = args.find(key);
  // Null means the key is absent; a key present with the JSON value null is returned, and its
  // caller's type check then rejects it.
  return it == args.end() ? nullptr : &*it;
}

support::Result<std::optional<std::string>> optional_text(const json& args, std::string_view key) {
  const json* value = find(args, key);
  // An absent key gives an empty optional, which callers take as the default; a present value that
  // is not text is an error.
  if (value == nullptr) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(key, "a text", *value);
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

logging::Record PageRecord::record() const {
  // file and key_values are handed out as a view and a pointer into this record, or nullopt and
  // null when absent; nothing is copied.
  return logging::Record{
      .level = level,
      .target = target,
      .message = message,
      .file = file ? std::optional<std::string_view>(*file) : std::nullopt,
      .line = line,
      .key_values = key_values ? &*key_values : nullptr,
  };
}

support::Result<PageRecord> decode_log_call(const json& args) {
  if (!args.is_object())
    return support::error("invalid args for command `log`: expected an object, found " + describe(args));
  PageRecord out;

  const json* level = find(args, "level");
  if (level == nullptr) return invalid("level", "the argument is missing");
  const auto level_number = as_unsigned(*level);
  // Zero, six and values that are not whole numbers all fail with the same range message, e.g.
  // {"level": 7} gives "expected a whole number from 1 to 5, found the number 7".
  if (!level_number || *level_number < 1 || *level_number > 5) {
    return wrong_type("level", "a whole number from 1 to 5", *level);
  }
  // 1 to 5 are Trace, Debug, Info, Warn and Error.
  out.level = static_cast<logging::Level>(*level_number);

  const json* message = find(args, "message");
  if (message == nullptr) return invalid("message", "the argument is missing");
  if (!message->is_string()) return wrong_type("message", "a text", *message);
  out.message = message->get<std::string>();

  auto location = optional_text(args, "location");
  if (!location) return location.take_error();
  // A location "/index.html" gives the target "webview:/index.html"; without one, the target is
  // plain "webview".
  out.target = *location ? "webview:" + **location : "webview";

  auto file = optional_text(args, "file");
  if (!file) return file.take_error();
  out.file = std::move(*file);

  if (const json* line = find(args, "line")) {
    const auto number = as_unsigned(*line);
    // Values above 4294967295 are refused before the narrowing cast, so the cast never wraps.
    if (!number || *number > std::numeric_limits<std::uint32_t>::max()) {
      return wrong_type("line", "an unsigned 32-bit integer", *line);
    }
    out.line = static_cast<std::uint32_t>(*number);
  }

  if (const json* key_values = find(args, "keyValues")) {
    if (!key_values->is_object()) return wrong_type("keyValues", "an object of text values", *key_values);
    std::map<std::string, std::string> pairs;
    // Checking stops at the first value that is not text, and the map is stored only after every
    // value has passed, so out never holds a partial map.
    for (const auto& [key, value] : key_values->items()) {
      if (!value.is_string()) {
        return invalid("keyValues", "expected a text as the value of \"" + key + "\", found " + describe(value));
      }
      pairs.emplace(key, value.get<std::string>());
    }
    out.key_values = std::move(pairs);
  }
  return out;
}

}  // namespace plugins::log
