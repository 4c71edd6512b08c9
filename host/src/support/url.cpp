/*
 * Wraps a libcurl URL handle. parse fills a handle that Url then owns and frees through Free, and
 * part asks libcurl for one component, mapping UrlPart through kCurlParts.
 */
#include "support/url.hpp"

#include <curl/curl.h>

#include <array>
#include <cstddef>

namespace support {
namespace {

// libcurl's name of each part, in the order of UrlPart.
constexpr std::array kCurlParts{CURLUPART_URL, CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT};

}  // namespace

void Url::Free::operator()(Curl_URL* url) const { curl_url_cleanup(url); }

Result<Url> Url::parse(std::string_view text) {
  std::unique_ptr<Curl_URL, Free> url(curl_url());
  if (!url) return error("out of memory");
  // libcurl needs a NUL-terminated string, which a string_view does not promise.
  const std::string input(text);
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      rc != CURLUE_OK) {
    return error(curl_url_strerror(rc));
  }
  return Url(std::move(url));
}

Result<std::string> Url::part(UrlPart part) const {
  char* value = nullptr;
  if (const CURLUcode rc = curl_url_get(handle_.get(), kCurlParts.at(static_cast<std::size_t>(part)), &value, 0);
      rc != CURLUE_OK) {
    return error(curl_url_strerror(rc));
  }
  // libcurl allocates the returned text, so it is copied here and then released with curl_free.
  std::string text(value != nullptr ? value : "");
  curl_free(value);
  return text;
}

}  // namespace support
