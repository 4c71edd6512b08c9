/*
 * Keeps the one process-wide logger in an atomic pointer that changes only from null to a logger.
 * Every read goes through installed(), whose acquire load pairs with the installing exchange.
 */
#include "support/logging.hpp"

#include <atomic>

namespace logging {
namespace {
std::atomic<Logger*> g_logger{nullptr};
}

bool install(std::unique_ptr<Logger> logger) {
  Logger* expected = nullptr;
  // Only the first call wins. A losing caller's logger is destroyed with its unique_ptr on return.
  if (!g_logger.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) {
    return false;
  }
  (void)logger.release();  // lives until the process ends
  return true;
}

Logger* installed() { return g_logger.load(std::memory_order_acquire); }

bool enabled(Level level) {
  const Logger* logger = installed();
  return logger != nullptr && logger->enabled(level);
}

void log(const Record& record) {
  if (Logger* logger = installed()) logger->log(record);
}

void log(Level level, std::string_view target, std::string_view message) {
  log(Record{.level = level, .target = target, .message = message});
}

}  // namespace logging
