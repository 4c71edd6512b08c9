// The log service's cost per record (console and file, as installed by the start-up)
// against spdlog writing the same lines to a basic file sink, flushed after every record,
// alone and with a standard-output sink beside it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "plugins/log/outputs.hpp"
#include "plugins/log/service.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "varenta::updater";
constexpr const char* kMessage = "checking for an update at https://updates.varentaread.com/desktop/latest/linux.json";

// A folder for the benchmark's log files, removed at exit.
const fs::path& folder() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "varenta-log-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { fs::remove_all(folder()); });
    return fs::path(pattern);
  }();
  return path;
}

plugins::log::Service& service() {
  static plugins::log::Service instance = [] {
    std::vector<std::unique_ptr<plugins::log::Output>> outputs;
    outputs.push_back(std::make_unique<plugins::log::StreamOutput>(plugins::log::standard_output()));
    auto file = plugins::log::FileOutput::open(folder() / "Varenta.log", 50'000'000);
    if (!file) std::abort();
    outputs.push_back(std::move(*file));
    return plugins::log::Service(logging::Level::Info, std::move(outputs));
  }();
  return instance;
}

std::shared_ptr<spdlog::logger> make_spdlog(bool with_stdout) {
  std::vector<spdlog::sink_ptr> sinks;
  if (with_stdout) sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
  sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(
      (folder() / (with_stdout ? "spdlog-both.log" : "spdlog-file.log")).string()));
  auto logger = std::make_shared<spdlog::logger>(kTarget, sinks.begin(), sinks.end());
  // The same line: UTC stamp to the second, target, level name, message.
  logger->set_formatter(
      std::make_unique<spdlog::pattern_formatter>("[%Y-%m-%d][%H:%M:%S][%n][INFO] %v", spdlog::pattern_time_type::utc));
  logger->flush_on(spdlog::level::trace);
  return logger;
}

void BM_LogService(benchmark::State& state) {
  plugins::log::Service& log = service();
  for (auto _ : state) {
    log.log({.level = logging::Level::Info, .target = kTarget, .message = kMessage});
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SpdlogFile(benchmark::State& state) {
  static const auto logger = make_spdlog(false);
  for (auto _ : state) logger->info(kMessage);
  state.SetItemsProcessed(state.iterations());
}

void BM_SpdlogStdoutAndFile(benchmark::State& state) {
  static const auto logger = make_spdlog(true);
  for (auto _ : state) logger->info(kMessage);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_LogService)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SpdlogFile)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SpdlogStdoutAndFile)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
