// The build tool: which files of a web build it packs and which it refuses, reproducible
// output, the stream cache and the script digest list.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "assets/embedded.hpp"
#include "support/base64.hpp"

namespace assets {
EmbeddedAssets fixture_assets();
}  // namespace assets

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  // Exit code of the tool, or -1 when it did not exit normally.
  int status;
  std::string output;
};

// `prefix` is a command the tool runs under.
ToolRun run_tool(const fs::path& dir, const fs::path& out, const fs::path& cache, const std::string& prefix = "") {
  // Paths are single-quoted for the shell, so folder names with spaces pass through. 2>&1 merges
  // stderr into the output, so error messages can be searched, and the symbol name is always t.
  const std::string command = prefix + std::string(VARENTA_EMBED_TOOL) + " --dir '" + dir.string() + "' --out '" +
                              out.string() + "' --cache '" + cache.string() + "' --symbol t 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  // pclose returns a wait status; WIFEXITED and WEXITSTATUS turn it into the exit code.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, std::string_view bytes) {
  // Missing parent folders are made first, so nested names such as "a/b/c/d.js" are written in one
  // call.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named by process id and test name. It is emptied first in
    // case an earlier run left it behind, and removed again in TearDown.
    root_ = fs::temp_directory_path() / ("varenta-embed-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// Any name that a request's decoded path can spell is packed, at any depth; a name that
// none can (not UTF-8, or holding a backslash, where request paths are split) is refused.
TEST_F(EmbedTool, PacksEveryPathARequestCanReachAndRefusesTheRestNamingTheFile) {
  // Spaces, plus and percent signs, query and fragment characters, a tab and multibyte UTF-8 must
  // all be packed; paths.bin must then contain each as "/<name>".
  const std::string reachable[] = {
      "assets/bad name.js",
      "a/b/c/d.js",
      "caf\xC3\xA9.css",
      "x/y+z.js",
      "locales/fr/guide/chapitre un/\xC3\xA9t\xC3\xA9.json",
      "100%.txt",
      "q?#&=.txt",
      "tab\there.txt",
      "\xE2\x9C\x93/\xF0\x9F\x93\x96.svg",
  };
  const fs::path dir = root_ / "dist";
  for (const std::string& name : reachable) {
    // The build folder is remade for each name, so every run packs only index.html and the one
    // file under test.
    fs::remove_all(dir);
    write(dir / "index.html", "<!DOCTYPE html>");
    write(dir / name, "x");
    const ToolRun run = run_tool(dir, root_ / "out", root_ / "cache");
    EXPECT_EQ(run.status, 0) << name << ": " << run.output;
    EXPECT_NE(read(root_ / "out" / "paths.bin").find("/" + name), std::string::npos) << name;
  }
  const std::string unreachable[] = {"caf\xE9.css", "a/b\\c.js", "bad\xED\xA0\x80/x.js"};
  for (const std::string& name : unreachable) {
    fs::remove_all(dir);
    write(dir / "index.html", "<!DOCTYPE html>");
    write(dir / name, "x");
    const ToolRun run = run_tool(dir, root_ / "out", root_ / "cache");
    // Each refused name must make the tool exit with 1 and print the full refused path along with
    // "breaks the rules".
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.output.find("refusing to pack " + (dir / name).string()), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("breaks the rules"), std::string::npos) << run.output;
  }
  // A --dir that does not exist also ends with status 1.
  const ToolRun missing = run_tool(root_ / "nowhere", root_ / "out", root_ / "cache");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
}

// A link is followed where it leads inside the web build; whatever else is not a regular
// file or a folder stops the build with an error naming it, as does a build without its
// start page. Nothing is left out without a word.
TEST_F(EmbedTool, FollowsLinksInsideTheBuildAndRefusesWhatItCannotPack) {
  const fs::path dir = root_ / "dist";
  auto fresh = [&] {
    fs::remove_all(dir);
    write(dir / "index.html", "<!DOCTYPE html>");
    write(dir / "shared/app.js", "export {};");
  };
  fresh();
  // assets links to the shared folder, assets-main.js links to a file, and deep/er/again climbs
  // two levels back to shared. Each file reached through a link must be packed under the link's
  // own path as well as under shared.
  fs::create_directory_symlink("shared", dir / "assets");
  fs::create_symlink("shared/app.js", dir / "assets-main.js");
  fs::create_directories(dir / "deep/er");
  fs::create_directory_symlink("../../shared", dir / "deep/er/again");
  const ToolRun followed = run_tool(dir, root_ / "out", root_ / "cache");
  ASSERT_EQ(followed.status, 0) << followed.output;
  const std::string paths = read(root_ / "out" / "paths.bin");
  for (const char* path : {"/shared/app.js", "/assets/app.js", "/assets-main.js", "/deep/er/again/app.js"}) {
    EXPECT_NE(paths.find(path), std::string::npos) << path;
  }

  // A file outside dist, which a link may point at but which must never be packed.
  write(root_ / "outside/secret.txt", "not part of the build");
  struct Case {
    std::string name;                           // what is refused, under dist
    std::function<void(const fs::path&)> make;  // makes it at that path
    std::string reason;
  };
  // Each case makes one thing at dist/<name> on a fresh build and expects status 1, "refusing to
  // pack <full path>: " and the reason text.
  const Case cases[] = {
      {"secret.txt", [&](const fs::path& p) { fs::create_symlink(root_ / "outside/secret.txt", p); },
       "outside the web build"},
      {"shared/outside", [&](const fs::path& p) { fs::create_directory_symlink("../../outside", p); },
       "outside the web build"},
      {"shared/up", [&](const fs::path& p) { fs::create_directory_symlink("..", p); }, "loop"},
      {"root", [&](const fs::path& p) { fs::create_directory_symlink(".", p); }, "loop"},
      {"gone.js", [&](const fs::path& p) { fs::create_symlink("missing.js", p); }, "leads nowhere"},
      {"ping",
       [&](const fs::path& p) {
         // pong lives outside dist, so fresh() does not remove it; ping and pong point at each
         // other, so following either never ends.
         fs::remove(root_ / "pong");
         fs::create_symlink(p, root_ / "pong");
         fs::create_symlink(root_ / "pong", p);
       },
       "loop of links"},
      {"shared/pipe", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "neither a regular file nor a folder"},
  };
  for (const Case& c : cases) {
    fresh();
    c.make(dir / c.name);
    const ToolRun run = run_tool(dir, root_ / "out", root_ / "cache");
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.output;
    EXPECT_NE(run.output.find("refusing to pack " + (dir / c.name).string() + ": "), std::string::npos)
        << c.name << ": " << run.output;
    EXPECT_NE(run.output.find(c.reason), std::string::npos) << c.name << ": " << run.output;
  }

  // A folder that cannot be read (for the superuser too: the tool runs without the
  // capabilities that pass over file modes).
  fresh();
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 0), 0);
  const char* without_override = "setpriv --bounding-set=-dac_override,-dac_read_search ";
  // The setpriv prefix is used only when the effective user id is 0, because otherwise the file
  // mode alone blocks reading.
  const ToolRun unreadable = run_tool(dir, root_ / "out", root_ / "cache", ::geteuid() == 0 ? without_override : "");
  ::chmod((dir / "shared").c_str(), 0755);
  EXPECT_EQ(unreadable.status, 1) << unreadable.output;
  EXPECT_NE(unreadable.output.find("cannot read the folder " + (dir / "shared").string() + ": "), std::string::npos)
      << unreadable.output;

  // No start page: an empty build, and one whose only index.html is not at the top.
  for (const auto& files : {std::vector<std::string>{}, std::vector<std::string>{"app.js", "help/index.html"}}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& f : files) write(dir / f, "x");
    const ToolRun run = run_tool(dir, root_ / "out", root_ / "cache");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("the web build " + dir.string() + " has no index.html"), std::string::npos) << run.output;
  }
}

TEST_F(EmbedTool, SameInputGivesTheSameBytesAndAnUnchangedRunRewritesNothing) {
  const fs::path dir = VARENTA_ASSET_FIXTURE;
  // Separate out and cache folders give two independent runs, whose outputs must match byte for
  // byte.
  ASSERT_EQ(run_tool(dir, root_ / "a", root_ / "cache-a").status, 0);
  ASSERT_EQ(run_tool(dir, root_ / "b", root_ / "cache-b").status, 0);
  for (const char* file : {"paths.bin", "streams.bin", "table.cpp"}) {
    EXPECT_EQ(read(root_ / "a" / file), read(root_ / "b" / file)) << file;
  }

  const auto before = fs::last_write_time(root_ / "a" / "table.cpp");
  const auto streams_before = fs::last_write_time(root_ / "a" / "streams.bin");
  ASSERT_EQ(run_tool(dir, root_ / "a", root_ / "cache-a").status, 0);
  // Unchanged modification times show the files were not rewritten at all, not merely rewritten
  // with the same bytes.
  EXPECT_EQ(fs::last_write_time(root_ / "a" / "table.cpp"), before);
  EXPECT_EQ(fs::last_write_time(root_ / "a" / "streams.bin"), streams_before);
}

TEST_F(EmbedTool, CachesOneStreamPerDistinctContentAndDropsStaleOnes) {
  const fs::path dir = root_ / "dist";
  write(dir / "index.html", "<!DOCTYPE html><p>one</p>");
  write(dir / "a.png", "same bytes");
  write(dir / "b.png", "same bytes");
  ASSERT_EQ(run_tool(dir, root_ / "out", root_ / "cache").status, 0);
  // Counts every entry in the cache folder, so any extra file there also changes the count.
  auto count = [&] { return std::distance(fs::directory_iterator(root_ / "cache"), fs::directory_iterator()); };
  // index.html plus two .png files with identical bytes make two distinct contents, so two cached
  // streams.
  EXPECT_EQ(count(), 2);

  write(dir / "index.html", "<!DOCTYPE html><p>two</p>");
  ASSERT_EQ(run_tool(dir, root_ / "out", root_ / "cache").status, 0);
  // After index.html changes, its old stream is dropped and the new one added, which leaves two
  // again.
  EXPECT_EQ(count(), 2);
  // b.png is still listed in the table even though its stream is shared with a.png.
  EXPECT_NE(read(root_ / "out" / "table.cpp").find("/b.png"), std::string::npos);
}

TEST(ScriptDigests, CoverEveryScriptWithTheMainScriptFirst) {
  // sodium_init must succeed before crypto_hash_sha256 is used; it returns 0, or 1 when already
  // initialised.
  ASSERT_GE(sodium_init(), 0);
  const auto embedded = assets::fixture_assets();
  // Builds the expected text: "'sha256-", the base64 of the file's SHA-256, and a closing single
  // quote.
  auto digest_of = [](const std::string& relative) {
    std::ifstream in(fs::path(VARENTA_ASSET_FIXTURE) / relative, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint8_t sha[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(sha, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return "'sha256-" + support::base64_encode(sha) + "'";
  };
  ASSERT_EQ(embedded.script_digests.size(), 2u);
  EXPECT_EQ(embedded.script_digests[0].text, digest_of("assets/index-5fX2a9.js"));  // the page's script
  EXPECT_EQ(embedded.script_digests[1].text, digest_of("assets/chunk-0a1b2c.js"));
  for (const auto& d : embedded.script_digests) {
    EXPECT_EQ(d.kind, assets::DigestKind::Script);
    // 53 = 8 for "'sha256-", 44 base64 characters for the 32-byte digest, and 1 for the closing
    // quote.
    EXPECT_EQ(d.text.size(), 53u);
  }
  // The fixture has no page digests, yet the empty page table still carries the asset table's
  // seed.
  EXPECT_TRUE(embedded.page_digests.entries.empty());
  EXPECT_TRUE(embedded.page_digests.displacements.empty());
  EXPECT_EQ(embedded.page_digests.seed, embedded.table.seed);
}

}  // namespace
