// The driver's part of a failure bundle: on this platform, one text file.
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::driver {

Result<> MacOSDriver::capture_debug_bundle(const std::filesystem::path& bundle_dir,
                                           const std::string& error, const std::string& context) {
  // Directories are made with mode 0777, narrowed by the process's umask.
  std::error_code ec;
  std::filesystem::create_directories(bundle_dir, ec);
  if (ec) {
    return fail(fmt::format("Cannot create bundle dir '{}': {}", bundle_dir.string(), ec.message()));
  }
  const std::string text = fmt::format(
      "Error: {}\n\nContext:\n{}\n\n(macOS capture is text-only; full UIA dump is Windows-only.)\n",
      error, context);
  // Best effort: a bundle without its file is still worth handing back.
  std::ofstream out(bundle_dir / "error.txt", std::ios::binary | std::ios::trunc);
  out << text;
  return {};
}

}  // namespace korvane::driver
