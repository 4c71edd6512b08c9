/*
 * Builds the log plugin from Settings. On initialization it turns each Target into an Output,
 * either a standard stream or a size-capped file in a resolved folder, and installs one Service
 * over all of them as the process-wide logger. Afterwards the plugin answers the `log` command by
 * decoding the page's arguments and passing the record to that logger. settings_of recovers the
 * settings from a built plugin through a dynamic type check.
 */
#include "plugins/log/log_plugin.hpp"

#include <filesystem>
#include <system_error>

#include "platform/system.hpp"
#include "plugins/log/log_command.hpp"
#include "plugins/log/outputs.hpp"
#include "plugins/log/service.hpp"
#include "shell/plugin_host.hpp"
#include "support/os_error.hpp"

namespace plugins::log {
namespace {

namespace fs = std::filesystem;

support::Result<fs::path> log_folder(const Target& target, const config::Config& config) {
  // A Folder target uses its folder as given; LogDir resolves to the local data folder, then the
  // configured identifier, then "logs".
  if (target.kind == Target::Kind::Folder) return fs::path(target.folder);
  auto local = platform::local_data_dir();
  if (!local) {
    return support::error(
        "the local application-data folder cannot be resolved (neither XDG_DATA_HOME nor HOME is set)");
  }
  return *local / config.identifier / "logs";
}

support::Result<std::unique_ptr<Output>> make_file_output(const Target& target, const config::Config& config,
                                                          std::uint64_t max_size) {
  auto folder = log_folder(target, config);
  if (!folder) return folder.take_error();
  std::error_code ec;
  // Creating the folders first means the open below only has to create the file; a folder that
  // already exists is no error.
  fs::create_directories(*folder, ec);
  if (ec) {
    return support::error("could not create the log folder \"" + folder->string() +
                          "\": " + support::os_error(ec.value()));
  }
  // E.g. with no file_name and the product name "App", the file is "App.log" in that folder.
  const fs::path file = *folder / (target.file_name.value_or(config.product_name) + ".log");
  auto output = FileOutput::open(file, max_size);
  if (!output) return output.take_error();
  return std::unique_ptr<Output>(std::move(*output));
}

support::Result<std::unique_ptr<Output>> make_output(const Target& target, const config::Config& config,
                                                     std::uint64_t max_size) {
  switch (target.kind) {
    case Target::Kind::Stdout:
      return std::unique_ptr<Output>(std::make_unique<StreamOutput>(standard_output()));
    case Target::Kind::Stderr:
      return std::unique_ptr<Output>(std::make_unique<StreamOutput>(standard_error()));
    case Target::Kind::LogDir:
    case Target::Kind::Folder:
      return make_file_output(target, config, max_size);
  }
  // Reached only for a kind value outside the four named ones.
  return support::error("unknown log target");
}

class LogPlugin final : public shell::Plugin {
 public:
  explicit LogPlugin(Settings settings) : settings_(std::move(settings)) {}
  std::string_view name() const override { return "log"; }
  const Settings& settings() const { return settings_; }

  // Prepares every output in order and installs the service as the process-wide logger.
  support::Result<void> initialize(shell::PluginHost& app) override {
    std::vector<std::unique_ptr<Output>> outputs;
    for (const Target& target : settings_.targets) {
      auto output = make_output(target, app.config(), settings_.max_file_size);
      // The first target that cannot be prepared aborts initialization, and nothing is installed;
      // outputs already made are destroyed along with the vector.
      if (!output) return output.take_error();
      outputs.push_back(std::move(*output));
    }
    // The new Service owns all the outputs; if a logger is already installed, initialization
    // fails.
    if (!logging::install(std::make_unique<Service>(settings_.level, std::move(outputs)))) {
      return support::error("a process-wide logger is installed already");
    }
    return {};
  }

  bool has_command(std::string_view command) const override { return command == "log"; }

  // Runs inside the command dispatch; a record the filter drops is answered like any other.
  void invoke(shell::PluginHost&, shell::Invoke call) override {
    auto decoded = decode_log_call(call.args);
    if (!decoded) {
      call.reject(decoded.error());
      return;
    }
    // The record view points into decoded, which lives until this call returns, and the service
    // logs in the calling thread, so the view stays valid throughout.
    logging::log(decoded->record());
    // The page gets null whether or not the level let the record through.
    call.resolve(nullptr);
  }

 private:
  Settings settings_;
};

}  // namespace

// The built plugin gets a copy of the settings, so the builder can go on being used.
std::unique_ptr<shell::Plugin> Builder::build() { return std::make_unique<LogPlugin>(settings_); }

const Settings* settings_of(const shell::Plugin& plugin) {
  auto* log = dynamic_cast<const LogPlugin*>(&plugin);
  // Null when the plugin is not a log plugin.
  return log ? &log->settings() : nullptr;
}

}  // namespace plugins::log
