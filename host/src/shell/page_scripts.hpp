#pragma once
// The page scripts of the bridge and the built-in groups, embedded at build time from the
// .js files beside this header. Each marks the values it needs as @NAME@.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace shell::scripts {

extern const std::string_view ipc_object;
extern const std::string_view bootstrap;
extern const std::string_view transport;
extern const std::string_view metadata;
extern const std::string_view core;
extern const std::string_view path_constants;
extern const std::string_view drag_region;
extern const std::string_view devtools_key;

// The script with every @NAME@ replaced by its value (JavaScript source text).
std::string fill(std::string_view script, std::initializer_list<std::pair<std::string_view, std::string>> values);

}  // namespace shell::scripts
