#pragma once
// The rules an asset path keeps: it begins with "/"; its one to three segments are
// separated by "/", none empty, "." or ".."; it holds only ASCII letters, digits, "-", "_"
// and ".".

#include <optional>
#include <string>
#include <string_view>

namespace assets {

// What is wrong with the path, or none when it keeps the rules.
std::optional<std::string> asset_path_problem(std::string_view path);

}  // namespace assets
