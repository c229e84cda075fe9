#pragma once
// Where the application finds itself and keeps its files on macOS. Inside an application bundle
// the executable's directory is not ours to write (writing there breaks the bundle's signature,
// and under /Applications it is read-only), so the log and the debug bundles go to the user's
// Library; outside a bundle they stay beside the executable.
#include <filesystem>
#include <optional>

#include "platform/paths.hpp"

namespace korvane::macos {

// The bundle an executable belongs to: ".../Name.app" for ".../Name.app/Contents/MacOS/exe".
std::optional<std::filesystem::path> enclosing_app_bundle(const std::filesystem::path& executable);

// Inside a bundle: ~/Library/Logs/Givora Korvane,
// ~/Library/Application Support/Givora Korvane/debug-bundles, and the application's own data
// in ~/Library/Application Support/Givora Korvane itself.
std::filesystem::path bundle_log_directory(const std::filesystem::path& home);
std::filesystem::path bundle_debug_bundles_directory(const std::filesystem::path& home);
std::filesystem::path bundle_data_directory(const std::filesystem::path& home);

class MacPaths final : public platform::Paths {
 public:
  // From the loader, with links resolved where the file exists.
  std::optional<std::filesystem::path> executable_path() override;
  std::optional<std::filesystem::path> log_directory() override;
  std::optional<std::filesystem::path> debug_bundles_directory() override;
  std::optional<std::filesystem::path> data_directory() override;

 private:
  bool in_bundle();
};

}  // namespace korvane::macos
