/*
 * Helpers that look up a value in a JSON object under one or more alternative spellings of a key
 * and read it as a string, a boolean or a list of strings. Every reader goes through member, so a
 * null value counts the same as an absent one. The optional readers then give an empty value or a
 * default, while required_string turns absence into the missing-field failure.
 */
#pragma once
// Reading records out of parsed JSON with the reader's own failure texts: a missing key is
// "missing field `key`", a value of the wrong kind "invalid type: <found>, expected <what>".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace plugins::updater::json_read {

template <class Json>
support::Error invalid_type(const Json& value, std::string_view expected) {
  // A string value also shows its text, so a "quiet" where a boolean was expected reads "invalid
  // type: string \"quiet\", expected a boolean".
  std::string found = value.type_name();
  if (value.is_string()) found += " \"" + value.template get<std::string>() + "\"";
  return support::error("invalid type: " + found + ", expected " + std::string(expected));
}

inline support::Error missing_field(std::string_view key) {
  return support::error("missing field `" + std::string(key) + "`");
}

// The member under the first of `keys` that is present and not null, or null.
template <class Json>
const Json* member(const Json& object, std::initializer_list<std::string_view> keys) {
  for (const auto key : keys) {
    // Keys are tried in the order given, so with {"installMode", "install-mode"} the camel-case
    // spelling wins when both are set, and a null under the first key falls through to the next.
    if (auto it = object.find(key); it != object.end() && !it->is_null()) return &*it;
  }
  return nullptr;
}

template <class Json>
support::Result<std::optional<std::string>> optional_string(const Json& object,
                                                            std::initializer_list<std::string_view> keys) {
  const Json* value = member(object, keys);
  if (!value) return std::optional<std::string>();
  if (!value->is_string()) return invalid_type(*value, "a string");
  return std::optional<std::string>(value->template get<std::string>());
}

template <class Json>
support::Result<std::string> required_string(const Json& object, std::initializer_list<std::string_view> keys) {
  auto value = optional_string(object, keys);
  if (!value) return value.take_error();
  // Only the first key, the preferred spelling, is named in the failure, even when several
  // spellings were accepted.
  if (!*value) return missing_field(*keys.begin());
  return std::move(**value);
}

template <class Json>
support::Result<bool> optional_bool(const Json& object, std::initializer_list<std::string_view> keys) {
  const Json* value = member(object, keys);
  // An absent or null flag reads as false.
  if (!value) return false;
  if (!value->is_boolean()) return invalid_type(*value, "a boolean");
  return value->template get<bool>();
}

template <class Json>
support::Result<std::vector<std::string>> string_list(const Json& object,
                                                      std::initializer_list<std::string_view> keys) {
  std::vector<std::string> out;
  const Json* value = member(object, keys);
  if (!value) return out;
  if (!value->is_array()) return invalid_type(*value, "a sequence");
  for (const auto& item : *value) {
    // The first item that is not a string fails the whole list, and no partial list is returned.
    if (!item.is_string()) return invalid_type(item, "a string");
    out.push_back(item.template get<std::string>());
  }
  return out;
}

}  // namespace plugins::updater::json_read
