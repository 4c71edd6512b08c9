#include "plugins/updater/endpoint.hpp"

#include <array>
#include <utility>

namespace plugins::updater {
namespace {

// Control characters, DEL, "+" and every byte outside ASCII become %XX.
std::string encode_version(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '+') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// One pass over `text`, copying it with every `from` replaced; a value that brings in
// `from` again is not looked at. Replacing in place would move the rest of the text for
// each occurrence, which a page's target can make quadratic.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  std::size_t copied = 0;
  for (; at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied).append(to);
    copied = at + from.size();
  }
  out.append(text, copied);
  text = std::move(out);
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, const UpdaterContext& context) {
  const std::string version = encode_version(context.current_version.to_string());
  const std::string& target = context.target ? *context.target : context.os;
  const std::string bundle_type = context.installer_kind.value_or("unknown");
  const std::array<std::pair<std::string_view, std::string_view>, 4> values{{
      {"current_version", version},
      {"target", target},
      {"arch", context.arch},
      {"bundle_type", bundle_type},
  }};
  std::string url(endpoint);
  for (const auto& [name, value] : values) replace_all(url, "%7B%7B" + std::string(name) + "%7D%7D", value);
  for (const auto& [name, value] : values) replace_all(url, "{{" + std::string(name) + "}}", value);
  return url;
}

support::Result<std::string> endpoint_url(std::string_view endpoint, const UpdaterContext& context) {
  auto url = parse_url(fill_endpoint(endpoint, context));
  if (!url) return url.take_error();
  return std::move(url->text);
}

}  // namespace plugins::updater
