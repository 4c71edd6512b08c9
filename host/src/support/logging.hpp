#pragma once
// The process-wide logging facade. Every native component logs through it with its own
// target; the log plugin installs the one logger when it is initialised. Until then, and
// in programs that install none, records go nowhere.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace logging {

enum class Level : std::uint8_t { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

struct Record {
  Level level = Level::Info;
  std::string_view target;
  std::string_view message;
  // Carried with the record, written nowhere.
  std::optional<std::string_view> file;
  std::optional<std::uint32_t> line;
  const std::map<std::string, std::string>* key_values = nullptr;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(const Record& record) = 0;
  // Whether records of `level` are written at all, so that callers can skip building a
  // costly message that would be dropped.
  virtual bool enabled(Level) const { return true; }
};

// Installs the process-wide logger. Returns false (and keeps the first) when one is installed.
bool install(std::unique_ptr<Logger> logger);
// The installed logger, or null. Installation happens once, so the pointer stays valid.
Logger* installed();

// Whether the installed logger writes records of `level`; false when none is installed.
bool enabled(Level level);

// Hands a record to the installed logger; does nothing when none is installed.
void log(const Record& record);
void log(Level level, std::string_view target, std::string_view message);
inline void error(std::string_view target, std::string_view message) { log(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { log(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { log(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { log(Level::Debug, target, message); }

}  // namespace logging
