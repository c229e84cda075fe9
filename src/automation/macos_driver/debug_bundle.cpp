// The driver's part of a failure bundle: on this platform, one text file.
#include <fmt/format.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "support/file_io.hpp"

namespace korvane::driver {

Result<> MacOSDriver::capture_debug_bundle(const std::filesystem::path& bundle_dir,
                                           const std::string& error, const std::string& context) {
  // The error and its context quote typed personal data: the bundle and the debug-bundles
  // directory above it are private whatever the umask, and so is the file.
  for (const auto& dir : {bundle_dir.parent_path(), bundle_dir}) {
    if (auto made = files::make_private_directory(dir); !made) {
      return fail(fmt::format("Cannot create bundle dir '{}': {}", bundle_dir.string(), made.error()));
    }
  }
  const std::string text = fmt::format(
      "Error: {}\n\nContext:\n{}\n\n(macOS capture is text-only; full UIA dump is Windows-only.)\n",
      error, context);
  // Best effort: a bundle without its file is still worth handing back.
  (void)files::replace_file(bundle_dir / "error.txt", text, 0600);
  return {};
}

}  // namespace korvane::driver
