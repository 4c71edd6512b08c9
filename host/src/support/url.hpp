#pragma once
// A URL as libcurl reads it, with any scheme, and its parts in libcurl's normal form.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.hpp"

struct Curl_URL;

namespace support {

enum class UrlPart { Whole, Scheme, Host, Port };

class Url {
 public:
  // Reads `text` as a URL; the error is libcurl's description of what is wrong with it.
  static Result<Url> parse(std::string_view text);

  // One part; the error is libcurl's description (a URL that names no port has no port part).
  Result<std::string> part(UrlPart part) const;

 private:
  struct Free {
    void operator()(Curl_URL* url) const;
  };
  explicit Url(std::unique_ptr<Curl_URL, Free> handle) : handle_(std::move(handle)) {}

  std::unique_ptr<Curl_URL, Free> handle_;
};

}  // namespace support
