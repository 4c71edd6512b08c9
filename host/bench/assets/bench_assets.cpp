// The asset table over the synthetic web build: lookup time, serving against a bare Brotli
// decode of the same streams, the build tool's time cold and unchanged, and the size of the
// executable against its stored streams. A summary of the figures follows the runs.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assets/embedded.hpp"
#include "assets/lookup.hpp"
#include "assets/perfect_hash.hpp"
#include "shell/asset_server.hpp"

namespace {

namespace fs = std::filesystem;

// Built once on first call and shared by every benchmark and by the summary, so lookups, serving
// and the size figures all use one table.
const assets::Table& table() {
  static const assets::Table t = assets::embedded().table;
  return t;
}

// Returns the first key in table order that is exactly n characters long; the lookup benchmarks
// need one to exist, and the run ends if the build has none.
std::string key_of_length(std::size_t n) {
  for (const auto& e : table().entries) {
    if (e.key().size() == n) return std::string(e.key());
  }
  std::fprintf(stderr, "no path of %zu characters in the synthetic build\n", n);
  std::exit(1);
}

void BM_Lookup66(benchmark::State& state) {
  const std::string key = key_of_length(66);
  for (auto _ : state) benchmark::DoNotOptimize(assets::find(table(), key));
}
BENCHMARK(BM_Lookup66);

void BM_LookupMiss66(benchmark::State& state) {
  // Overwriting the character after the leading slash keeps the length at 66, so the miss hashes a
  // key of the same size as the hit.
  std::string key = key_of_length(66);
  key[1] = 'X';
  for (auto _ : state) benchmark::DoNotOptimize(assets::find(table(), key));
}
BENCHMARK(BM_LookupMiss66);

// --- Serving against a bare decode -------------------------------------------------------

std::string kind_of(std::string_view path) {
  // Classifies by extension alone; anything not matched, including a path with no extension,
  // counts as an image.
  if (path.ends_with(".woff2") || path.ends_with(".woff") || path.ends_with(".ttf")) return "font";
  if (path.ends_with(".js")) return "script";
  if (path.ends_with(".map")) return "source-map";
  if (path.ends_with(".css")) return "stylesheet";
  if (path.ends_with(".wasm")) return "wasm";
  if (path.ends_with(".html")) return "page";
  return "image";
}

struct Sample {
  std::string url;
  const assets::Entry* entry;
  std::size_t size;  // uncompressed
};

// One entry per stored stream, by kind ("all" holds every one).
const std::map<std::string, std::vector<Sample>>& samples() {
  // Built once; an entry whose stream pointer was already seen is skipped, so a stream shared by
  // several entries is timed once, under the first entry's key and kind. Each sample goes into its
  // kind's list and into "all".
  static const auto by_kind = [] {
    std::map<std::string, std::vector<Sample>> out;
    std::set<const std::uint8_t*> seen;
    for (const auto& e : table().entries) {
      if (!seen.insert(e.stream).second) continue;
      const auto bytes = assets::decode_stream({e.stream, static_cast<std::size_t>(e.stream_size)});
      const Sample s{"app://localhost" + std::string(e.key()), &e, bytes->size()};
      out[kind_of(e.key())].push_back(s);
      out["all"].push_back(s);
    }
    return out;
  }();
  return by_kind;
}

// Serves every sample of the kind once per iteration; bytes sums body sizes over all iterations,
// so the reported throughput is total bytes over total time.
void BM_Serve(benchmark::State& state, std::string kind) {
  const auto& list = samples().at(kind);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Sample& s : list) {
      auto response = shell::serve_asset(table(), s.url);
      bytes += response.body.size();
      benchmark::DoNotOptimize(response);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Decodes into one buffer sized for the kind's largest stream and reused for every stream and
// iteration, so allocation and first-touch page faults stay out of the timing.
void BM_BareDecode(benchmark::State& state, std::string kind) {
  const auto& list = samples().at(kind);
  std::size_t largest = 0;
  for (const Sample& s : list) largest = std::max(largest, s.size);
  std::vector<std::uint8_t> buffer(largest);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Sample& s : list) {
      std::size_t size = s.size;
      BrotliDecoderDecompress(s.entry->stream_size, s.entry->stream, &size, buffer.data());
      bytes += size;
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same, each into a new buffer of the exact size, as a body must be: this separates the
// cost of fresh memory (page faults) from the server's own work.
void BM_BareDecodeFresh(benchmark::State& state, std::string kind) {
  const auto& list = samples().at(kind);
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Sample& s : list) {
      std::vector<std::uint8_t> buffer(s.size);
      std::size_t size = s.size;
      BrotliDecoderDecompress(s.entry->stream_size, s.entry->stream, &size, buffer.data());
      bytes += size;
      benchmark::DoNotOptimize(buffer.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// This order sets both the registration order in main and the row order of the summary; each name
// must be a kind that samples() holds.
const char* const kKinds[] = {"all", "font", "script", "source-map", "stylesheet", "wasm", "image", "page"};

// --- The build tool ----------------------------------------------------------------------

double pack_seconds(const fs::path& out) {
  const std::string command = std::string(VARENTA_EMBED_TOOL) + " --dir " + VARENTA_SYNTHETIC_DIST + " --out " +
                              out.string() + " --cache " + (out / "cache").string() + " --symbol s";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "the build tool failed\n");
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PackCold(benchmark::State& state) {
  // The output folder, cache included, is removed before the single timed run, outside the timed
  // part, so the tool packs everything from nothing.
  const fs::path out = fs::path(VARENTA_PACK_SCRATCH) / "cold";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    pack_seconds(out);
  }
}
BENCHMARK(BM_PackCold)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PackUnchanged(benchmark::State& state) {
  const fs::path out = fs::path(VARENTA_PACK_SCRATCH) / "warm";
  // A first pack runs untimed when no table.cpp is in the folder yet, so the five timed runs find
  // output and cache in place and measure a rebuild with nothing changed.
  if (!fs::exists(out / "table.cpp")) pack_seconds(out);
  for (auto _ : state) pack_seconds(out);
}
BENCHMARK(BM_PackUnchanged)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Summary -----------------------------------------------------------------------------

class Collector : public benchmark::ConsoleReporter {
 public:
  // Still prints through the console reporter, then keeps each run's mean real seconds per
  // iteration by name, e.g. 2.0 s accumulated over 5 iterations gives 0.4 s.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
  }
  std::map<std::string, double> seconds;
};

void print_summary(const Collector& c) {
  // A benchmark that didn't run, for instance one left out by a filter, reads as 0 here.
  auto at = [&](const std::string& name) {
    auto it = c.seconds.find(name);
    return it == c.seconds.end() ? 0.0 : it->second;
  };
  std::printf("\n(a) lookup of a 66-character path: %.1f ns (a miss: %.1f ns)\n", at("BM_Lookup66") * 1e9,
              at("BM_LookupMiss66") * 1e9);
  std::printf(
      "(b) serving against a bare BrotliDecoderDecompress of the same streams (goal <= 1.10); bare into\n"
      "    one reused buffer, and bare into a new buffer per stream:\n");
  for (const char* kind : kKinds) {
    const double serve = at(std::string("BM_Serve/") + kind);
    const double bare = at(std::string("BM_BareDecode/") + kind);
    const double fresh = at(std::string("BM_BareDecodeFresh/") + kind);
    // A kind's row is printed only when both bare decodes have figures.
    if (bare > 0 && fresh > 0) {
      std::printf("    %-11s %4zu streams  serve %9.3f ms  bare %9.3f ms  ratio %.3f  bare-new %9.3f ms  ratio %.3f\n",
                  kind, samples().at(kind).size(), serve * 1e3, bare * 1e3, serve / bare, fresh * 1e3, serve / fresh);
    }
  }
  // These names carry the suffixes the library adds for Iterations and UseRealTime, so they must
  // match the registrations above.
  std::printf("(c) build tool over the whole build: cold %.2f s, unchanged rebuild %.3f s (goal < 2 s)\n",
              at("BM_PackCold/iterations:1/real_time"), at("BM_PackUnchanged/iterations:5/real_time"));

  // stored counts each distinct stream once; entries_total counts a shared stream once for every
  // entry that points to it, giving the size without sharing.
  std::uint64_t stored = 0, uncompressed = 0, entries_total = 0;
  for (const Sample& s : samples().at("all")) {
    stored += s.entry->stream_size;
    uncompressed += s.size;
  }
  for (const auto& e : table().entries) entries_total += e.stream_size;
  // The executable's size set against the distinct streams shows how many of its bytes aren't
  // asset data.
  const auto exe = fs::file_size(VARENTA_SYNTHETIC_EXE);
  std::printf(
      "(d) executable %llu bytes; stored streams %llu bytes (%zu streams for %zu entries; %llu without "
      "sharing; %llu uncompressed); executable / streams = %.4f, the rest %llu bytes\n",
      static_cast<unsigned long long>(exe), static_cast<unsigned long long>(stored), samples().at("all").size(),
      table().entries.size(), static_cast<unsigned long long>(entries_total),
      static_cast<unsigned long long>(uncompressed), static_cast<double>(exe) / static_cast<double>(stored),
      static_cast<unsigned long long>(exe - stored));
}

}  // namespace

int main(int argc, char** argv) {
  // The per-kind benchmarks are registered before Initialize, so command-line filters apply to
  // them as well; each kind is bound as the benchmark's extra argument.
  for (const char* kind : kKinds) {
    benchmark::RegisterBenchmark((std::string("BM_Serve/") + kind).c_str(), BM_Serve, kind)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_BareDecode/") + kind).c_str(), BM_BareDecode, kind)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_BareDecodeFresh/") + kind).c_str(), BM_BareDecodeFresh, kind)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  // The collector takes the place of the default reporter, so its map fills from the same runs
  // that print, and the summary follows only after every benchmark has run.
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  print_summary(collector);
  benchmark::Shutdown();
  return 0;
}
