/*
 * Runs single HTTP GETs through libcurl and hands the response out in two stages. get configures
 * an easy handle and points its header and write callbacks at a Transfer on its own stack. It then
 * runs the handle through perform, which uses a private multi handle so that a stop request can
 * wake the wait. Header lines accumulate in Transfer::head. The first body chunk, or the end of an
 * empty response, delivers the head with its status; after that, chunks go to the caller's
 * handler.
 */
#include "plugins/updater/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "support/ascii.hpp"
#include "support/url.hpp"

namespace plugins::updater {
namespace {

using support::equals_ignoring_case;

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Header lines arrive with their line break, so the end also drops CR and LF: "Content-Length:
// 42\r\n" yields "42".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// curl_global_init runs once per process however many clients are made, before any easy handle is
// created.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// The state one transfer's callbacks share.
struct Transfer {
  CURL* handle = nullptr;
  const HttpClient::HeadHandler* on_head = nullptr;
  const HttpClient::ChunkHandler* on_chunk = nullptr;
  ResponseHead head;
  bool head_delivered = false;
  bool stopped = false;                // a handler declined the rest of the body
  std::optional<std::string> failure;  // a handler threw

  // Reads the status when the head is handed over rather than per header line, so it is that of
  // the last response libcurl received; both callers guard it, so it runs at most once per
  // transfer.
  bool deliver_head() {
    head_delivered = true;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
    return (*on_head)(head);
  }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  read_head_line(std::string_view(data, size * count), static_cast<Transfer*>(user)->head.headers);
  return size * count;
}

// Returning 0 makes libcurl end the transfer with CURLE_WRITE_ERROR. stopped marks a handler's
// refusal so get can tell it from a real failure. Exceptions are caught here so they do not unwind
// through libcurl's C frames.
size_t on_body_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    if (!t.head_delivered && !t.deliver_head()) {
      t.stopped = true;
      return 0;
    }
    if (!(*t.on_chunk)(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count))) {
      t.stopped = true;
      return 0;
    }
  } catch (const std::exception& e) {
    t.failure = e.what();
    return 0;
  }
  return size * count;
}

// Runs a transfer as curl_easy_perform does, except that a stop request wakes its wait and
// ends it at once: CURLE_ABORTED_BY_CALLBACK then.
CURLcode perform(CURL* easy, const std::stop_token& stop) {
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  // Declared after multi so it is destroyed first: the easy handle leaves the multi handle before
  // curl_multi_cleanup and before get cleans up the easy handle.
  struct Attached {
    CURLM* multi;
    CURL* easy;
    ~Attached() { curl_multi_remove_handle(multi, easy); }
  } attached{multi.get(), easy};
  // Destroyed before attached and multi, so the callback cannot wake a multi handle that is gone;
  // a stop already requested at construction runs the wakeup at once and the loop then sees it.
  const std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });

  const auto failed = [](CURLMcode mc) { return mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT; };
  // running starts at 1 so the loop is entered. Each pass checks the stop, drives the transfer,
  // and waits at most 1000 ms unless socket activity or a wakeup ends the wait sooner.
  for (int running = 1; running > 0;) {
    if (stop.stop_requested()) return CURLE_ABORTED_BY_CALLBACK;
    if (const CURLMcode mc = curl_multi_perform(attached.multi, &running); mc != CURLM_OK) return failed(mc);
    if (running == 0) break;
    if (const CURLMcode mc = curl_multi_poll(attached.multi, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
      return failed(mc);
    }
  }
  int left = 0;
  // The transfer's own result comes from its DONE message; if none is queued the result is
  // CURLE_OK.
  while (const CURLMsg* message = curl_multi_info_read(attached.multi, &left)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return CURLE_OK;
}

}  // namespace

void read_head_line(std::string_view line, Headers& headers) {
  if (line.starts_with("HTTP/")) {
    headers.clear();  // a new response: an interim one or one after a redirect
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    // Lines without a colon, or starting with one, are ignored; repeated names are all kept, and
    // ResponseHead::header returns the first.
    headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
  }
}

support::Result<void> validate_header(const Header& header) {
  if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char)) {
    return support::error("invalid HTTP header name");
  }
  for (const char c : header.value) {
    const auto byte = static_cast<unsigned char>(c);
    // Tab is the only control byte allowed, so values holding CR or LF are refused.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return support::error("failed to parse header value");
  }
  return {};
}

bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return equals_ignoring_case(h.name, name); });
}

// The view points into headers, so it is valid only while this ResponseHead lives and its headers
// are unchanged.
std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equals_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

support::Result<ParsedUrl> parse_url(std::string_view text) {
  auto url = support::Url::parse(text);
  if (!url) return url.take_error();
  ParsedUrl parsed;
  for (auto [part, out] :
       {std::pair{support::UrlPart::Whole, &parsed.text}, std::pair{support::UrlPart::Scheme, &parsed.scheme}}) {
    auto value = url->part(part);
    if (!value) return value.take_error();
    *out = std::move(*value);
  }
  return parsed;
}

support::Result<HttpClient> HttpClient::make(ClientOptions options) {
  global_init();
  // The proxy only has to parse; the original text, not the parser's rewrite, is what libcurl
  // receives.
  if (options.proxy) {
    auto proxy = parse_url(*options.proxy);
    if (!proxy) return support::error("invalid proxy address: " + proxy.error());
  }
  return HttpClient(std::move(options));
}

support::Result<ResponseHead> HttpClient::get(const std::string& url, const Headers& headers,
                                              const HeadHandler& on_head, const ChunkHandler& on_chunk) const {
  // libcurl reads a time-out of 0 as none at all; a request given no time has run out of
  // it before it is sent.
  if (options_.timeout && options_.timeout->count() == 0) {
    return support::error("error sending request for url (" + url +
                          "): Operation timed out after 0 milliseconds with 0 bytes received");
  }
  std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
  if (!handle) return support::error("error sending request for url (" + url + "): out of memory");
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const auto& h : headers) {
    // "Name;" is how libcurl is told to send a header with an empty value.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    // curl_slist_append may return the same head pointer, so releasing before reset keeps
    // unique_ptr from freeing the list it is handed back; on failure the old list stays owned and
    // is freed on return.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return support::error("error sending request for url (" + url + "): out of memory");
    (void)list.release();
    list.reset(grown);
  }

  Transfer t;
  t.handle = handle.get();
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  // libcurl writes its error text here during perform, so the buffer must live on this frame until
  // the description is built.
  char detail[CURL_ERROR_SIZE] = {};

  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A transfer stopped while a name is resolved does not wait for the resolver's thread.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(h, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, options_.accept_invalid_certs ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, options_.accept_invalid_hostnames ? 0L : 2L);
  if (options_.ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file->c_str());
  if (options_.timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout->count()));
  if (options_.proxy) curl_easy_setopt(h, CURLOPT_PROXY, options_.proxy->c_str());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = perform(h, options_.stop);
  // An exception thrown by a handler outranks any libcurl result.
  if (t.failure) return support::error(*t.failure);
  // A write error caused by a handler's refusal counts as success, and the caller receives the
  // head it refused.
  if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && t.stopped)) {
    // Reached for an empty body: the head goes to the handler now, and its answer no longer
    // matters.
    if (!t.head_delivered) t.deliver_head();
    return std::move(t.head);
  }
  const std::string description = rc == CURLE_ABORTED_BY_CALLBACK ? "the transfer was cancelled"
                                  : detail[0] != '\0'             ? detail
                                                                  : curl_easy_strerror(rc);
  // A time-out after the first chunk reads "error reading response body for url (…)"; one before
  // it reads "error sending request for url (…)".
  const char* what = t.head_delivered ? "error reading response body for url (" : "error sending request for url (";
  return support::error(what + url + "): " + description);
}

}  // namespace plugins::updater
