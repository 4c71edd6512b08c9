// The build tool: refused paths, reproducible output, the stream cache and the script
// digest list.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "assets/embedded.hpp"
#include "support/base64.hpp"

namespace assets {
EmbeddedAssets fixture_assets();
}  // namespace assets

namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status;
  std::string output;
};

ToolRun run_tool(const fs::path& dir, const fs::path& out, const fs::path& cache) {
  const std::string command = std::string(VARENTA_EMBED_TOOL) + " --dir '" + dir.string() + "' --out '" +
                              out.string() + "' --cache '" + cache.string() + "' --symbol t 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class EmbedTool : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("varenta-embed-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(EmbedTool, RefusesABrokenPathNamingTheFile) {
  const std::string bad[] = {"assets/bad name.js", "a/b/c/d.js", "caf\xC3\xA9.css", "x/y+z.js"};
  for (const std::string& name : bad) {
    const fs::path dir = root_ / "dist";
    fs::remove_all(dir);
    write(dir / "index.html", "<!DOCTYPE html>");
    write(dir / name, "x");
    const ToolRun run = run_tool(dir, root_ / "out", root_ / "cache");
    EXPECT_EQ(run.status, 1) << name;
    EXPECT_NE(run.output.find("refusing to pack " + (dir / name).string()), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("breaks the rules"), std::string::npos) << run.output;
  }
  const ToolRun missing = run_tool(root_ / "nowhere", root_ / "out", root_ / "cache");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
}

TEST_F(EmbedTool, SameInputGivesTheSameBytesAndAnUnchangedRunRewritesNothing) {
  const fs::path dir = VARENTA_ASSET_FIXTURE;
  ASSERT_EQ(run_tool(dir, root_ / "a", root_ / "cache-a").status, 0);
  ASSERT_EQ(run_tool(dir, root_ / "b", root_ / "cache-b").status, 0);
  for (const char* file : {"paths.bin", "streams.bin", "table.cpp"}) {
    EXPECT_EQ(read(root_ / "a" / file), read(root_ / "b" / file)) << file;
  }

  const auto before = fs::last_write_time(root_ / "a" / "table.cpp");
  const auto streams_before = fs::last_write_time(root_ / "a" / "streams.bin");
  ASSERT_EQ(run_tool(dir, root_ / "a", root_ / "cache-a").status, 0);
  EXPECT_EQ(fs::last_write_time(root_ / "a" / "table.cpp"), before);
  EXPECT_EQ(fs::last_write_time(root_ / "a" / "streams.bin"), streams_before);
}

TEST_F(EmbedTool, CachesOneStreamPerDistinctContentAndDropsStaleOnes) {
  const fs::path dir = root_ / "dist";
  write(dir / "index.html", "<!DOCTYPE html><p>one</p>");
  write(dir / "a.png", "same bytes");
  write(dir / "b.png", "same bytes");
  ASSERT_EQ(run_tool(dir, root_ / "out", root_ / "cache").status, 0);
  auto count = [&] { return std::distance(fs::directory_iterator(root_ / "cache"), fs::directory_iterator()); };
  EXPECT_EQ(count(), 2);

  write(dir / "index.html", "<!DOCTYPE html><p>two</p>");
  ASSERT_EQ(run_tool(dir, root_ / "out", root_ / "cache").status, 0);
  EXPECT_EQ(count(), 2);
  EXPECT_NE(read(root_ / "out" / "table.cpp").find("/b.png"), std::string::npos);
}

TEST(ScriptDigests, CoverEveryScriptWithTheMainScriptFirst) {
  ASSERT_GE(sodium_init(), 0);
  const auto embedded = assets::fixture_assets();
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
    EXPECT_EQ(d.text.size(), 53u);
  }
  EXPECT_TRUE(embedded.page_digests.entries.empty());
  EXPECT_TRUE(embedded.page_digests.displacements.empty());
  EXPECT_EQ(embedded.page_digests.seed, embedded.table.seed);
}

}  // namespace
