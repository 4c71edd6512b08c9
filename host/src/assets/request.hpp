#pragma once
// From a request's address to the keys looked up in the asset table.

#include <array>
#include <string>
#include <string_view>

namespace assets {

// The request path of an address under `origin`: query and fragment cut, the origin
// stripped (an address outside it gives the empty raw path), one trailing "/" dropped,
// percent-decoded and read as UTF-8, then "index.html" when empty, else one leading "/"
// dropped.
std::string request_path(std::string_view url, std::string_view origin);

// "%" and two hexadecimal digits become the byte they name; everything else stays.
std::string percent_decode(std::string_view text);

// Segments split at "/" and "\", empty and "." segments dropped (".." kept), joined with
// "/" behind one leading "/".
std::string lookup_key(std::string_view path);

// The keys tried for a request path, in order: P, P + ".html", P + "/index.html", and
// "/index.html".
std::array<std::string, 4> fallback_keys(std::string_view request_path);

}  // namespace assets
