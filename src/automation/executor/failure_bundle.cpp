#include <chrono>
#include <filesystem>

#include "automation/executor/executor.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "support/logging.hpp"
#include "support/utf8.hpp"

namespace korvane::executor {

namespace {

// Whole seconds since the Unix epoch, or "unknown" when the clock reads earlier.
std::string bundle_stamp(platform::Clock& clock) {
  const auto since_epoch = clock.wall_now().time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) return "unknown";
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

}  // namespace

std::optional<std::string> capture_failure_bundle(driver::MacOSDriver& driver,
                                                  const std::string& error,
                                                  const std::string& context) {
  auto& platform = driver.platform();
  const auto bundles = platform.paths.debug_bundles_directory();
  if (!bundles) return std::nullopt;
  const std::filesystem::path bundle_dir = *bundles / bundle_stamp(platform.clock);
  const std::string bundle_text = utf8::lossy(bundle_dir.string());

  log::info(log::kExecutor,
            "Capturing debug bundle at {} (this may take a few seconds if TT is sluggish)",
            bundle_text);
  if (auto written = driver.capture_debug_bundle(bundle_dir, error, context); !written) {
    log::warn(log::kExecutor, "capture_failure_bundle failed: {}", written.error());
    return std::nullopt;
  }
  return bundle_text;
}

}  // namespace korvane::executor
