/*
 * Checks an asset path against the rules in its header and returns the reason for the first rule
 * it breaks, testing them in the order written here.
 */
#include "assets/asset_path.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace assets {

std::optional<std::string> asset_path_problem(std::string_view path) {
  if (!path.starts_with('/')) return "it does not begin with \"/\"";
  if (!support::is_valid_utf8(path)) return "it is not valid UTF-8, so no request can name it";
  if (path.find('\\') != std::string_view::npos) return "it holds a \"\\\", where a request's path is split";
  // Starts just after the leading "/"; a trailing "/" leaves an empty last segment, so both "/a/"
  // and "/" on its own are rejected.
  for (std::size_t start = 1; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return "it has an empty, \".\" or \"..\" segment";
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace assets
