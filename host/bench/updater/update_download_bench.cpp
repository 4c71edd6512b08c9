// Update figures against a real HTTPS server on 127.0.0.1, printed (not a test):
// - a package of N MB (default 100) through the updater's own path, download with its
//   events into a staging file, signature check and the move into a new update folder (no
//   installer is started), against `curl -s -o FILE` of the same address followed by
//   `minisign -V` of that file (and, for reference, curl into /dev/null); the median of
//   several interleaved runs of each, and their ratio, also as one "update-bench:" line
//   for the benchmark runner;
// - the updater path's peak resident memory against the package's size and against the same
//   path for a package of a few bytes;
// - the time of one update check against the same server.
// Each path runs as a process of its own (curl, minisign, and this program again with
// --fetch), so that times and peak memory are the path's alone and the server is not counted.
//
//   bench_update_download [MEGABYTES [RUNS]]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "plugins/updater/check.hpp"
#include "plugins/updater/download.hpp"
#include "plugins/updater/install.hpp"
#include "support/base64.hpp"
#include "updater/minisign_tool.hpp"
#include "updater/test_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace up = plugins::updater;
using Clock = std::chrono::steady_clock;

constexpr int kChecks = 20;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Outcome {
  bool ok = false;
  double ms = 0;
  std::string output;  // standard output
};

// Runs a program to its end and keeps its standard output.
Outcome measure(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {};
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = ms_since(start);
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, ms, updater_test::read_file(output)};
}

void write_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

std::string decoded(const std::string& base64) {
  auto bytes = support::base64_decode(base64);
  return {bytes->begin(), bytes->end()};
}

// An "MZ" package (an NSIS installer to the updater) of incompressible bytes.
std::string package_of(std::size_t size) {
  std::string out(size, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(out.data() + i, &x, 8);
  }
  out[0] = 'M', out[1] = 'Z';
  return out;
}

// The process's peak resident memory so far (VmHWM), in KiB. Read by the process itself:
// a child started with posix_spawn is charged its parent's memory in ru_maxrss.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The updater's path for one package, in this process: what --fetch runs. Prints the time
// of the download with its check, the time of the move into place, and the peak memory.
int fetch(const std::string& url, const std::string& pubkey, const std::string& signature, const std::string& ca,
          const fs::path& parent) {
  up::Update update;
  update.version = "0.3.0";
  update.product_name = "Varenta";
  update.download = {url, signature};
  update.settings.pubkey = pubkey;
  const auto start = Clock::now();
  // The events are made and written out as the page's channel would carry them.
  std::size_t event_bytes = 0;
  auto staged =
      up::download(update, ca, parent, [&](const nlohmann::json& event) { event_bytes += event.dump().size(); });
  if (!staged) {
    std::fprintf(stderr, "download: %s\n", staged.error().c_str());
    return 1;
  }
  const double fetched_ms = ms_since(start);
  const auto written = Clock::now();
  auto placed = up::place_package(std::move(staged).value(), parent, update.product_name, update.version);
  if (!placed) {
    std::fprintf(stderr, "write: %s\n", placed.error().c_str());
    return 1;
  }
  std::printf("%f %f %ld %zu\n", fetched_ms, ms_since(written), peak_rss_kib(), event_bytes);
  return 0;
}

double check_ms(const updater_test::Server& server, const updater_test::Authority& authority) {
  up::Settings settings;
  settings.endpoints = {server.url("/desktop/latest/{{target}}.json")};
  auto context = up::running_context(config::make_package_info());
  const std::vector<std::string> args = {"bench"};
  std::vector<double> times;
  for (int i = 0; i < kChecks; ++i) {
    const auto start = Clock::now();
    auto update = up::check(
        {.settings = settings, .context = *context, .process_args = args, .ca_file = authority.cert().string()});
    times.push_back(ms_since(start));
    if (!update || !*update) {
      std::fprintf(stderr, "check: %s\n", update ? "no update" : update.error().c_str());
      return -1;
    }
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::string(argv[1]) == "--fetch") return fetch(argv[2], argv[3], argv[4], argv[5], argv[6]);
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::size_t size = megabytes * 1000 * 1000;
  const int kRuns = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

  updater_test::TempDir dir;
  const updater_test::Authority authority(dir.path(), "bench-ca");
  updater_test::Server server(authority.issue("loopback", "IP:127.0.0.1"));
  const updater_test::SigningKey key(dir.path(), "bench");

  const std::string package = package_of(size);
  const std::string signature = key.sign(package);
  // The same package, key and signature as files, for minisign.
  const fs::path file = dir.path() / "package.exe";
  write_file(file, package);
  write_file(dir.path() / "package.exe.minisig", decoded(signature));
  write_file(dir.path() / "bench.pub.txt", decoded(key.public_key_base64()));
  const std::string url = server.url("/Varenta-0.3.0.exe");
  server.set("/Varenta-0.3.0.exe", {.body = package});
  server.set("/desktop/latest/linux.json",
             {.body = R"({"version":"0.3.0","notes":"n","url":")" + url + R"(","signature":")" + signature + R"("})"});

  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const fs::path written_dir = dir.path() / "written";  // emptied after every run
  const std::vector<std::string> updater_path = {
      self, "--fetch", url, key.public_key_base64(), signature, authority.cert().string(), written_dir.string()};
  const std::vector<std::string> curl = {"curl", "-s", "-o", "/dev/null", "--cacert", authority.cert().string(), url};
  // The same with the package written to a new file, as the updater does.
  const fs::path curl_file = dir.path() / "curl.exe";
  const std::vector<std::string> curl_to_file = {
      "curl", "-s", "-o", curl_file.string(), "--cacert", authority.cert().string(), url};
  const std::vector<std::string> minisign = {"minisign",
                                             "-V",
                                             "-q",
                                             "-p",
                                             (dir.path() / "bench.pub.txt").string(),
                                             "-x",
                                             (dir.path() / "package.exe.minisig").string(),
                                             "-m",
                                             curl_file.string()};

  const fs::path output = dir.path() / "output";
  std::vector<double> ours, fetched, written, theirs, fetch_only, to_file, peaks;
  for (int run = 0; run <= kRuns; ++run) {  // the first run of each only warms the caches
    fs::create_directories(written_dir);
    const Outcome a = measure(updater_path, output);
    fs::remove_all(written_dir);
    const Outcome d = measure(curl_to_file, output);
    const Outcome c = measure(minisign, output);
    fs::remove(curl_file);
    const Outcome b = measure(curl, output);
    if (!a.ok || !b.ok || !c.ok || !d.ok) {
      std::fprintf(stderr, "a run failed: updater %d, curl %d, minisign %d, curl to a file %d\n", a.ok, b.ok, c.ok,
                   d.ok);
      return 1;
    }
    if (run == 0) continue;
    double fetch_ms = 0, write_ms = 0;
    long peak_kib = 0;
    std::sscanf(a.output.c_str(), "%lf %lf %ld", &fetch_ms, &write_ms, &peak_kib);
    ours.push_back(a.ms);
    fetched.push_back(fetch_ms);
    written.push_back(write_ms);
    peaks.push_back(static_cast<double>(peak_kib) / 1024.0);
    theirs.push_back(d.ms + c.ms);
    fetch_only.push_back(b.ms);
    to_file.push_back(d.ms);
  }
  // The same process with a package of a few bytes: what it needs before any package.
  const std::string tiny = package_of(16);
  server.set("/tiny.exe", {.body = tiny});
  fs::create_directories(written_dir);
  const Outcome idle = measure({self, "--fetch", server.url("/tiny.exe"), key.public_key_base64(), key.sign(tiny),
                                authority.cert().string(), written_dir.string()},
                               output);
  double ignored = 0;
  long idle_kib = 0;
  std::sscanf(idle.output.c_str(), "%lf %lf %ld", &ignored, &ignored, &idle_kib);

  const double package_mib = static_cast<double>(size) / (1024.0 * 1024.0);
  const double ratio = median(ours) / median(theirs);
  std::printf("package of %zu MB (%.1f MiB), median of %d runs, each path a process of its own\n", megabytes,
              package_mib, kRuns);
  std::printf("updater: download + verify + write     %8.1f ms  (download, staging and check %.1f, move %.1f)\n",
              median(ours), median(fetched), median(written));
  std::printf("curl -s -o FILE + minisign -V FILE      %8.1f ms  (curl to the file %.1f, into /dev/null %.1f)\n",
              median(theirs), median(to_file), median(fetch_only));
  std::printf("ratio                                  %8.2f  (goal <= 1.0)\n", ratio);
  const double idle_mib = static_cast<double>(idle_kib) / 1024.0;
  std::printf(
      "updater peak RSS                       %8.1f MiB = the 16-byte package's %.1f MiB + %.1f MiB"
      " (package %.1f MiB)\n",
      median(peaks), idle_mib, median(peaks) - idle_mib, package_mib);
  std::printf("update-bench: host %.1f floor %.1f runs %d\n", median(ours), median(theirs), kRuns);
  std::printf("one update check (median of %d)        %8.2f ms\n", kChecks, check_ms(server, authority));
  return 0;
}
