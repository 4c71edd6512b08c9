#pragma once
// The log service: the process-wide logger. It drops records less severe than its level,
// formats each remaining record once and hands the line to every output in turn, holding
// no lock across outputs. All of it happens in the calling thread.

#include <memory>
#include <vector>

#include "plugins/log/outputs.hpp"
#include "support/logging.hpp"

namespace plugins::log {

class Service final : public logging::Logger {
 public:
  // A failing output is reported on `diagnostics`.
  Service(logging::Level level, std::vector<std::unique_ptr<Output>> outputs, Stream& diagnostics = standard_error());

  void log(const logging::Record& record) override;
  bool enabled(logging::Level level) const override { return level >= level_; }

 private:
  logging::Level level_;
  std::vector<std::unique_ptr<Output>> outputs_;
  Stream& diagnostics_;
};

}  // namespace plugins::log
