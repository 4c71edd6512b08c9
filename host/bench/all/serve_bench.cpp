// The asset server in process, against a bare Brotli decode of the same stream into a new
// buffer of exactly the uncompressed size: the large script alone, then every small one.
// The two take turns for N rounds; the medians are printed as one line.
//
//   bench_asset_serve [ROUNDS]
#include <brotli/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/embedded.hpp"
#include "assets/lookup.hpp"
#include "assets/perfect_hash.hpp"
#include "shell/asset_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// One stream to time: the URL the server is asked for, the table entry holding its compressed
// stream, and its decoded length, which sizes the bare decode's buffer and lets the two byte
// totals be compared.
struct Sample {
  std::string url;
  const assets::Entry* entry;
  std::size_t size;  // uncompressed
};

// Takes the vector by value, so sorting leaves the caller's samples alone; an even count averages
// the middle two, e.g. {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Wall time of one call of work in milliseconds, on the steady clock so that changes to the system
// clock can't skew it.
template <typename Work>
double ms_of(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::size_t served(const assets::Table& table, const std::vector<Sample>& samples) {
  std::size_t bytes = 0;
  for (const Sample& s : samples) bytes += shell::serve_asset(table, s.url).body.size();
  return bytes;
}

// Each stream gets a new buffer of exactly its decoded size, as a served body does; a failed
// decode ends the program, since the sizes compared in main would then mean nothing.
std::size_t decoded(const std::vector<Sample>& samples) {
  std::size_t bytes = 0;
  for (const Sample& s : samples) {
    std::vector<std::uint8_t> buffer(s.size);
    std::size_t size = s.size;
    if (BrotliDecoderDecompress(s.entry->stream_size, s.entry->stream, &size, buffer.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS) {
      std::fprintf(stderr, "a stream did not decode\n");
      std::exit(1);
    }
    bytes += size;
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const assets::Table table = assets::embedded().table;
  std::vector<Sample> large, small;
  // Only "/large.js" and entries under "/small/" are kept; each is decoded once here just to learn
  // its uncompressed size.
  for (const auto& e : table.entries) {
    const std::string key(e.key());
    if (key != "/large.js" && !key.starts_with("/small/")) continue;
    const auto bytes = assets::decode_stream({e.stream, static_cast<std::size_t>(e.stream_size)});
    (key == "/large.js" ? large : small).push_back({"app://localhost" + key, &e, bytes->size()});
  }
  if (large.empty() || small.empty()) {
    std::fprintf(stderr, "the table lacks the benchmark's assets\n");
    return 1;
  }
  std::vector<double> serve_large, decode_large, serve_small, decode_small;
  // With rounds = 10 the loop runs 11 times: round 0 is thrown away, leaving ten samples for each
  // figure.
  for (int i = 0; i <= rounds; ++i) {  // the first round only warms up
    std::size_t a = 0, b = 0, c = 0, d = 0;
    const double sl = ms_of([&] { a = served(table, large); });
    const double dl = ms_of([&] { b = decoded(large); });
    const double ss = ms_of([&] { c = served(table, small); });
    const double ds = ms_of([&] { d = decoded(small); });
    // Both paths must give the same total bytes every round, so a server that returns a short or
    // empty body can't look fast.
    if (a != b || c != d) {
      std::fprintf(stderr, "served and decoded sizes differ\n");
      return 1;
    }
    if (i == 0) continue;
    serve_large.push_back(sl), decode_large.push_back(dl), serve_small.push_back(ss), decode_small.push_back(ds);
  }
  std::printf("serve-bench: large %.3f %.3f small %.3f %.3f count %zu\n", median(serve_large), median(decode_large),
              median(serve_small), median(decode_small), small.size());
  return 0;
}
