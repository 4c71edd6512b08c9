/*
 * Filters a record by level, formats it once with the current time, and hands the same line to
 * each output in order.
 */
#include "plugins/log/service.hpp"

#include <chrono>
#include <string>

#include "plugins/log/log_line.hpp"

namespace plugins::log {

Service::Service(logging::Level level, std::vector<std::unique_ptr<Output>> outputs, Stream& diagnostics)
    : level_(level), outputs_(std::move(outputs)), diagnostics_(diagnostics) {}

void Service::log(const logging::Record& record) {
  if (!enabled(record.level)) return;
  const std::string line = format_line(record, std::chrono::system_clock::now());
  for (const auto& output : outputs_) {
    // A failing output is reported on the diagnostics stream together with the line, under that
    // stream's lock, and the remaining outputs still receive the line.
    if (auto written = output->write(line); !written) {
      // The line carries its own line feed.
      const std::string report = "failed to write a log record: " + written.error() + "\n  record: " + line;
      std::lock_guard lock(diagnostics_.mutex);
      write_all(diagnostics_.fd, report);
    }
  }
}

}  // namespace plugins::log
