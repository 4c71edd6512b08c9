#pragma once
// The rules an asset path keeps, so that some request reaches it: it begins with "/"; its
// segments are separated by "/", none empty, "." or ".."; it holds no "\" (a request's path
// is split there as well) and is valid UTF-8 (a request's decoded path is read as UTF-8,
// each invalid sequence becoming U+FFFD). Any depth and any other character is fine: the
// address of a request names it percent-encoded.

#include <optional>
#include <string>
#include <string_view>

namespace assets {

// What is wrong with the path, or none when it keeps the rules.
std::optional<std::string> asset_path_problem(std::string_view path);

}  // namespace assets
