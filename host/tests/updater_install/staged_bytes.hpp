#pragma once
// A package staged from bytes in memory under `parent`, as a download leaves it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>

#include "plugins/updater/staged_package.hpp"

namespace test_files {

inline plugins::updater::StagedPackage staged(std::span<const std::uint8_t> bytes,
                                              const std::filesystem::path& parent) {
  auto package = plugins::updater::StagedPackage::create(parent, "Varenta", "0.3.0");
  if (!package) throw std::runtime_error("cannot stage a package: " + package.error());
  if (auto written = package->append(bytes); !written) throw std::runtime_error(written.error());
  return std::move(package).value();
}

}  // namespace test_files
