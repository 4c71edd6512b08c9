// Verifying a 100 MB package signed by the minisign tool (pre-hashed and legacy), the
// figure to set against `minisign -V` of the same file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/minisign.hpp"

namespace {
namespace fs = std::filesystem;

// Runs a shell command and returns everything it wrote to standard output; a failed start or a
// nonzero exit status aborts the whole benchmark, so setup never goes on without a key, package or
// signature.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) std::abort();
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  if (::pclose(pipe) != 0) std::abort();
  return out;
}

struct Fixture {
  fs::path dir;
  std::vector<std::uint8_t> package;
  std::string pubkey, prehashed, legacy;

  // Builds everything in a new private temporary folder: 100,000,000 random bytes, a key pair
  // without a password (-W), one signature of each kind, and the key and both signatures as
  // unwrapped base64 text, the form verify takes.
  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "varenta-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    // The path is quoted once, so a temporary folder with spaces stays one shell word in every
    // command below.
    const std::string d = "'" + dir.string() + "'";
    run("head -c 100000000 /dev/urandom > " + d + "/package");
    run("minisign -G -W -p " + d + "/key.pub -s " + d + "/key.sec >/dev/null 2>&1");
    run("minisign -S -s " + d + "/key.sec -m " + d + "/package -x " + d + "/ED.minisig >/dev/null");
    // -l writes the legacy signature, read back from Ed.minisig; ED.minisig above holds the
    // pre-hashed one.
    run("minisign -S -l -s " + d + "/key.sec -m " + d + "/package -x " + d + "/Ed.minisig >/dev/null");
    pubkey = run("base64 -w0 " + d + "/key.pub");
    prehashed = run("base64 -w0 " + d + "/ED.minisig");
    legacy = run("base64 -w0 " + d + "/Ed.minisig");
    std::ifstream in(dir / "package", std::ios::binary);
    package.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ~Fixture() { fs::remove_all(dir); }
};

// A function-local static, so the 100 MB setup runs once, on the first call from either benchmark,
// and both share it; its destructor removes the folder at exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void verify(benchmark::State& state, bool legacy) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto result = support::minisign::verify(f.package, f.pubkey, legacy ? f.legacy : f.prehashed);
    // A failed verification marks the run as an error instead of timing it as a success.
    if (!result.ok()) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  // Bytes per iteration times iterations gives the reported throughput; for example, 10 iterations
  // count 1,000,000,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.package.size()));
}

void BM_VerifyPrehashed100MB(benchmark::State& state) { verify(state, false); }
void BM_VerifyLegacy100MB(benchmark::State& state) { verify(state, true); }
// Milliseconds suit the scale of one 100 MB verification.
BENCHMARK(BM_VerifyPrehashed100MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyLegacy100MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
