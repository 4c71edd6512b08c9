#include "assets/asset_path.hpp"

#include <algorithm>

namespace assets {
namespace {

constexpr std::size_t kMaxSegments = 3;

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

}  // namespace

std::optional<std::string> asset_path_problem(std::string_view path) {
  if (!path.starts_with('/')) return "it does not begin with \"/\"";
  for (char c : path) {
    if (c != '/' && !allowed(c)) {
      return "it holds a character other than ASCII letters, digits, \"-\", \"_\" and \".\"";
    }
  }
  std::size_t segments = 0;
  for (std::size_t start = 1; start <= path.size(); ++segments) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return "it has an empty, \".\" or \"..\" segment";
    start = end + 1;
  }
  if (segments > kMaxSegments) return "it has more than three segments";
  return std::nullopt;
}

}  // namespace assets
