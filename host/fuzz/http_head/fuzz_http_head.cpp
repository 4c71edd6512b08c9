// A response head as a server could send it, read line by line as libcurl hands the lines
// over, then its Content-Length read as the download reads it. Seeds are in corpus/, a
// dictionary in http_head.dict.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "plugins/updater/download.hpp"
#include "plugins/updater/http_client.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plugins::updater;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  ResponseHead head;
  std::size_t since_status = 0;  // header lines since the last status line
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const std::size_t before = head.headers.size();
    read_head_line(line, head.headers);
    if (line.starts_with("HTTP/")) {
      check(head.headers.empty());
      since_status = 0;
    } else if (head.headers.size() == before + 1) {
      ++since_status;
      const Header& added = head.headers.back();
      // The name is what came before the first colon; the value has no surrounding space
      // and no line break at its end.
      check(!added.name.empty() && added.name.find(':') == std::string::npos && line.starts_with(added.name));
      const std::string_view value = added.value;
      check(value.empty() ||
            (!is_space(value.front()) && !is_space(value.back()) && value.back() != '\r' && value.back() != '\n'));
    } else {
      check(head.headers.size() == before);
    }
  }
  check(head.headers.size() == since_status);

  if (const auto value = head.header("Content-Length")) {
    const auto length = parse_content_length(*value);
    // A plain unsigned decimal number that fits, as the standard library reads one.
    std::uint64_t expected = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), expected);
    const bool plain = !value->empty() && (*value)[0] != '+' && (*value)[0] != '-' && ec == std::errc{} &&
                       end == value->data() + value->size();
    check(length.has_value() == plain && (!length || *length == expected));
  }
  return 0;
}
