// The asset server over the table that the build tool packed from the fixture folder: the
// request-path edge cases, content types, fallbacks, damaged streams, a table without a
// start page, and requests delivered by a web view.
#include "shell/asset_server.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "assets/embedded.hpp"
#include "assets/lookup.hpp"
#include "assets/perfect_hash.hpp"
#include "platform/fake/fake_backend.hpp"
#include "shell/app.hpp"
#include "startup/create_context.hpp"
#include "support/logging.hpp"

namespace assets {
EmbeddedAssets fixture_assets();
}  // namespace assets

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads a fixture file's bytes from disk to give the body expected from the server; a missing file
// yields an empty vector, which makes the comparison fail.
Bytes fixture_file(const std::string& relative) {
  std::ifstream in(fs::path(VARENTA_ASSET_FIXTURE) / relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Keeps every record written through the process-wide logger.
class Capture final : public logging::Logger {
 public:
  void log(const logging::Record& r) override {
    // The lock serialises log and take, so records added while take runs are neither lost nor read
    // half-built.
    std::lock_guard lock(mutex_);
    records_.emplace_back(r.level, std::string(r.message));
  }
  // Returns only the records at the given level but clears all of them, so each call also discards
  // other levels and starts a fresh window for the next check.
  std::vector<std::pair<logging::Level, std::string>> take(logging::Level level) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<logging::Level, std::string>> out;
    for (auto& r : records_) {
      if (r.first == level) out.push_back(r);
    }
    records_.clear();
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<logging::Level, std::string>> records_;
};

Capture& capture() {
  // The logger is installed once per process, on first use; ownership passes to logging::install,
  // and the static keeps only a raw pointer to the installed instance.
  static Capture* installed = [] {
    auto owned = std::make_unique<Capture>();
    Capture* raw = owned.get();
    // If another logger already holds the slot, nothing could be captured, so this throws instead
    // of handing back a logger that would see no records.
    if (!logging::install(std::move(owned))) throw std::runtime_error("a logger is installed already");
    return raw;
  }();
  return *installed;
}

void expect_response(const platform::SchemeResponse& r, int status, std::string_view type, const Bytes& body,
                     const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  // Every response must carry exactly these two headers in this order, and the ASSERT guards the
  // indexing of headers[1] below.
  ASSERT_EQ(r.headers.size(), 2u) << what;
  EXPECT_EQ(r.headers[0].name, "Access-Control-Allow-Origin") << what;
  EXPECT_EQ(r.headers[0].value, "app://localhost") << what;
  EXPECT_EQ(r.headers[1].name, "Content-Type") << what;
  EXPECT_EQ(r.headers[1].value, type) << what;
  EXPECT_EQ(r.body, body) << what;
}

struct Case {
  std::string url;
  std::string_view type;
  std::string file;  // the fixture file served
};

// Each URL must give 200, the listed type and the exact bytes of the listed file. Query and
// fragment are dropped, and encoded slashes and backslashes count as separators. Repeated slashes,
// "." segments and a trailing slash are ignored. A path that names no asset falls back to
// index.html, as do upper-case, extensionless, other-host and undecodable paths. Two .png files
// come back as image/jpeg and a .map file as text/html, so the type does not follow the extension
// alone.
TEST(AssetServer, AnswersTheEdgeCasesWithTheRightAssetAndType) {
  // Drains earlier errors so that the final check sees only errors logged by these requests.
  capture().take(logging::Level::Error);
  const auto table = assets::fixture_assets().table;
  const std::string js = "assets/index-5fX2a9.js";
  const Case cases[] = {
      {"app://localhost/", "text/html", "index.html"},
      {"app://localhost", "text/html", "index.html"},
      {"app://localhost/index.html?v=3#top", "text/html", "index.html"},
      {"app://localhost/read/42", "text/html", "index.html"},
      {"app://localhost/index", "text/html", "index.html"},
      {"app://localhost/INDEX.HTML", "text/html", "index.html"},
      {"app://localhost/assets/missing.js", "text/html", "index.html"},
      {"https://example.com/" + js, "text/html", "index.html"},
      {"app://localhost/%FF%FE", "text/html", "index.html"},
      {"app://localhost/" + js, "text/javascript", js},
      {"app://localhost/" + js + "/", "text/javascript", js},
      {"app://localhost/assets%2Findex-5fX2a9.js", "text/javascript", js},
      {"app://localhost/assets\\index-5fX2a9.js", "text/javascript", js},
      {"app://localhost//assets/./index-5fX2a9.js?x", "text/javascript", js},
      {"app://localhost/assets/chunk-0a1b2c.js", "text/javascript", "assets/chunk-0a1b2c.js"},
      {"app://localhost/assets/index-7hG3k1.css", "text/css", "assets/index-7hG3k1.css"},
      {"app://localhost/assets/index-5fX2a9.js.map", "text/html", "assets/index-5fX2a9.js.map"},
      {"app://localhost/assets/sqlite-4d5e6f.wasm", "application/wasm", "assets/sqlite-4d5e6f.wasm"},
      {"app://localhost/logo-icon.png", "image/jpeg", "logo-icon.png"},
      {"app://localhost/favicon.png", "image/jpeg", "favicon.png"},
      {"app://localhost/textures/paper.png", "image/png", "textures/paper.png"},
      {"app://localhost/assets/inter-latin-400-normal-3c4d5e.woff", "application/font-woff",
       "assets/inter-latin-400-normal-3c4d5e.woff"},
      {"app://localhost/assets/inter-latin-400-normal-6f7a8b.woff2", "application/font-woff",
       "assets/inter-latin-400-normal-6f7a8b.woff2"},
      {"app://localhost/fonts/Test-Bold.ttf", "application/font-sfnt", "fonts/Test-Bold.ttf"},
      {"app://localhost/brand/mark.svg", "image/svg+xml", "brand/mark.svg"},  // begins with "<!-- "
  };
  for (const Case& c : cases) {
    expect_response(shell::serve_asset(table, c.url), 200, c.type, fixture_file(c.file), c.url);
  }
  // No request here, fallbacks included, may log an error.
  EXPECT_TRUE(capture().take(logging::Level::Error).empty());
}

TEST(AssetServer, PagesAreReadAsUtf8AndFolderPagesAreTheThirdFallback) {
  // help/index.html holds the byte 0xFF, which is served as U+FFFD.
  const auto table = assets::fixture_assets().table;
  // The folder path, the same path with a trailing slash and the explicit index.html all give the
  // folder's page.
  for (const char* url : {"app://localhost/help", "app://localhost/help/", "app://localhost/help/index.html"}) {
    expect_response(shell::serve_asset(table, url), 200, "text/html", text("<p>Help \xEF\xBF\xBD</p>\n"), url);
  }
}

// The fixture table without its start page, hashed afresh over the other paths (the build
// tool refuses a web build without one).
struct TableWithoutStartPage {
  // Drops /index.html and rebuilds the perfect hash over the remaining keys, storing the entries
  // in the order the hash gives. The displacements and entries are kept as members next to the
  // table that is built from them.
  TableWithoutStartPage() {
    std::vector<assets::Entry> kept;
    for (const auto& entry : assets::fixture_assets().table.entries) {
      if (entry.key() != "/index.html") kept.push_back(entry);
    }
    std::vector<std::string_view> keys;
    for (const auto& entry : kept) keys.push_back(entry.key());
    auto hash = assets::build_perfect_hash(keys);
    // value() throws if no hash could be built, which fails the test; each element of order is an
    // index into kept.
    for (std::size_t index : hash.value().order) entries.push_back(kept[index]);
    displacements = hash->displacements;
    table = {.seed = hash->seed, .displacements = displacements, .entries = entries};
  }
  std::vector<assets::Displacement> displacements;
  std::vector<assets::Entry> entries;
  assets::Table table;
};

// Assets still present are served normally. Each miss that would fall back to the start page
// instead gives 500 with a plain-text body naming the decoded path, without its leading slash or
// query, and logs that same message once.
TEST(AssetServer, TableWithoutStartPageAnswers500AndLogsOneError) {
  capture().take(logging::Level::Error);
  const TableWithoutStartPage without;
  const auto& table = without.table;
  const std::string chunk = "assets/chunk-0a1b2c.js";
  expect_response(shell::serve_asset(table, "app://localhost/" + chunk), 200, "text/javascript", fixture_file(chunk),
                  chunk);
  const std::pair<std::string, std::string> misses[] = {
      {"app://localhost/read/42?x", "read/42"},
      {"app://localhost/", "index.html"},
      {"app://localhost/%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& [url, path] : misses) {
    expect_response(shell::serve_asset(table, url), 500, "text/plain", text("asset not found: " + path), url);
    // take clears the capture, so each miss must log its own single error.
    const auto errors = capture().take(logging::Level::Error);
    ASSERT_EQ(errors.size(), 1u) << url;
    EXPECT_EQ(errors[0].second, "asset not found: " + path);
  }
}

// The fixture table with some streams replaced by damaged ones.
struct DamagedTable {
  // Copies the entries and points chosen ones at other stream bytes. The index comes from the
  // found entry's offset in the original array, so each damaged path must be in the fixture table.
  // Seed and displacements are reused because the keys do not change.
  explicit DamagedTable(const std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>>& damage) {
    const auto original = assets::fixture_assets().table;
    entries.assign(original.entries.begin(), original.entries.end());
    for (auto [path, stream] : damage) {
      const assets::Entry* entry = assets::find(original, path);
      auto& copy = entries[static_cast<std::size_t>(entry - original.entries.data())];
      // Only the pointer is stored, so the bytes behind each span must outlive the table.
      copy.stream = stream.data();
      copy.stream_size = stream.size();
    }
    table = {.seed = original.seed, .displacements = original.displacements, .entries = entries};
  }
  std::vector<assets::Entry> entries;
  assets::Table table;
};

// Views the stored stream bytes of a path, which must be present in the fixture table.
std::span<const std::uint8_t> stream_of(std::string_view path) {
  const assets::Entry* entry = assets::find(assets::fixture_assets().table, path);
  return {entry->stream, static_cast<std::size_t>(entry->stream_size)};
}

TEST(AssetServer, StreamsThatDoNotDecodeCountAsAbsent) {
  capture().take(logging::Level::Error);
  static const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  const auto script = stream_of("/assets/index-5fX2a9.js");
  const auto page = stream_of("/index.html");
  std::vector<std::uint8_t> trailing(script.begin(), script.end());
  // A complete stream followed by one extra zero byte must also count as damaged.
  trailing.push_back(0);

  // A damaged script falls back to the start page.
  for (auto damaged : {std::span<const std::uint8_t>(garbage), script.first(script.size() / 2),
                       std::span<const std::uint8_t>(trailing), script.first(0)}) {
    const DamagedTable t({{"/assets/index-5fX2a9.js", damaged}});
    expect_response(shell::serve_asset(t.table, "app://localhost/assets/index-5fX2a9.js"), 200, "text/html",
                    fixture_file("index.html"), "damaged script");
  }
  // A damaged start page turns every miss into 500.
  const DamagedTable t({{"/index.html", page.first(page.size() - 1)}});
  expect_response(shell::serve_asset(t.table, "app://localhost/read/42"), 500, "text/plain",
                  text("asset not found: read/42"), "damaged page");
  // An intact stylesheet is still served while the start page is broken.
  expect_response(shell::serve_asset(t.table, "app://localhost/assets/index-7hG3k1.css"), 200, "text/css",
                  fixture_file("assets/index-7hG3k1.css"), "intact stylesheet");
  // Only the 500 logs an error; the four script fallbacks logged none.
  EXPECT_EQ(capture().take(logging::Level::Error).size(), 1u);
}

// The table states each asset's uncompressed size and the decode starts at it; a stated
// size that is wrong (a table out of step with its streams) still gives the stream's bytes.
TEST(AssetServer, TheTableStatesEachUncompressedSizeAndTheBytesDoNotDependOnIt) {
  for (const auto& entry : assets::fixture_assets().table.entries) {
    const std::string path(entry.key());
    // Keys begin with '/', which substr(1) strips to give the path relative to the fixture folder.
    const Bytes expected = fixture_file(path.substr(1));
    EXPECT_EQ(entry.size, expected.size()) << path;
    const std::span<const std::uint8_t> stream(entry.stream, static_cast<std::size_t>(entry.stream_size));
    const auto size = static_cast<std::size_t>(entry.size);
    // For a 10-byte file the stated sizes tried are 10, 0, 1, 5 and 37; every one must decode to
    // the same bytes.
    for (const std::size_t stated : {size, std::size_t{0}, std::size_t{1}, size / 2, size * 3 + 7}) {
      const auto bytes = assets::decode_stream(stream, stated);
      ASSERT_TRUE(bytes) << path << " stated " << stated;
      EXPECT_TRUE(*bytes == expected) << path << " stated " << stated;
    }
  }
}

TEST(AssetServer, IdenticalFilesShareOneStoredStream) {
  const auto table = assets::fixture_assets().table;
  // The two files have identical bytes, so they share one stored stream while keeping their own
  // paths.
  const assets::Entry* logo = assets::find(table, "/logo-icon.png");
  const assets::Entry* favicon = assets::find(table, "/favicon.png");
  ASSERT_TRUE(logo && favicon);
  EXPECT_EQ(logo->stream, favicon->stream);
  EXPECT_NE(logo->path, favicon->path);
}

// The file name as stored, and the URL that percent-encodes its space and its non-ASCII bytes.
const std::string kDeepFile = "locales/fr/guide/chapitre un/\xC3\xA9t\xC3\xA9.json";
const std::string kDeepUrl = "app://localhost/locales/fr/guide/chapitre%20un/%C3%A9t%C3%A9.json";

// Requests as a web view delivers them: the method, headers and body play no part.
TEST(AssetServer, ServesTheWebViewOfTheMainWindow) {
  // A per-process home folder with its own data and config folders keeps files the app writes out
  // of the user's real folders.
  const fs::path home = fs::temp_directory_path() / ("varenta-assets-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  auto fake = std::make_unique<platform::fake::FakeBackend>();
  // The raw pointer is taken before the unique_ptr moves into the app, so the callback can still
  // reach the backend.
  auto* backend = fake.get();
  std::vector<std::shared_ptr<platform::fake::FakeWebView::Delivery>> answers;
  std::string first_url;
  // The callback looks up window "main" and its web view, so it needs the app to have created
  // them. It sends five requests through the "app" scheme, then emits CloseRequested so that
  // app.run() can return.
  fake->on_ready([&] {
    auto* main = backend->window("main");
    ASSERT_NE(main, nullptr);
    auto* web = main->fake_webview();
    // The URL the web view was loaded with; later requests use it as their origin document, and it
    // is checked after the run.
    first_url = web->url();
    const std::string css = "app://localhost/assets/index-7hG3k1.css";
    answers.push_back(
        web->deliver("app", {.method = "GET", .url = first_url, .headers = {}, .body = {}, .origin_document = {}}));
    answers.push_back(web->deliver(
        "app", {.method = "GET", .url = kDeepUrl, .headers = {}, .body = {}, .origin_document = first_url}));
    answers.push_back(
        web->deliver("app", {.method = "GET", .url = css, .headers = {}, .body = {}, .origin_document = {}}));
    answers.push_back(web->deliver(
        "app", {.method = "GET", .url = css, .headers = {{"Range", "bytes=0-3"}}, .body = {}, .origin_document = {}}));
    answers.push_back(web->deliver("app", {.method = "POST",
                                           .url = css,
                                           .headers = {{"Content-Type", "text/plain"}},
                                           .body = {1, 2, 3},
                                           .origin_document = first_url}));
    main->emit({platform::WindowEventKind::CloseRequested});
  });
  shell::App app(startup::create_context(assets::fixture_assets()), {}, std::move(fake), nullptr);
  EXPECT_EQ(app.run(), 0);
  // The temporary home is removed before the checks, so a failing ASSERT below cannot leave it
  // behind.
  fs::remove_all(home);

  EXPECT_EQ(first_url, "app://localhost/");
  ASSERT_EQ(answers.size(), 5u);
  // Each delivery must have been answered by the time run returns.
  for (const auto& a : answers) ASSERT_TRUE(a->answered);
  expect_response(answers[0]->response, 200, "text/html", fixture_file("index.html"), "start page");
  // A file five folders deep whose names hold a space and an "é", as the web view asks for it.
  expect_response(answers[1]->response, 200, "application/json", fixture_file(kDeepFile), kDeepUrl);
  // The plain GET, the ranged GET and the POST all get the whole stylesheet with status 200.
  for (std::size_t i = 2; i < answers.size(); ++i) {
    expect_response(answers[i]->response, 200, "text/css", fixture_file("assets/index-7hG3k1.css"), "stylesheet");
  }
}

}  // namespace
