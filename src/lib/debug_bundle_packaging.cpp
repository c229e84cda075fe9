#include "lib/debug_bundle_packaging.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "support/file_io.hpp"
#include "support/logging.hpp"
#include "support/utf8.hpp"

namespace korvane::lib {
namespace fs = std::filesystem;
namespace {

Result<fs::path> choose_bundle_dir(platform::Platform& platform, const std::string& bundle_dir) {
  if (!bundle_dir.empty()) return fs::path(bundle_dir);
  auto bundles = platform.paths.debug_bundles_directory();
  if (!bundles) return fail("Cannot determine debug-bundles base dir");
  auto since_epoch = platform.clock.wall_now().time_since_epoch();
  std::string name = since_epoch.count() < 0
                         ? "manual"
                         : fmt::format("manual-{}", std::chrono::duration_cast<std::chrono::seconds>(
                                                        since_epoch)
                                                        .count());
  return *bundles / name;
}

// The application log as it is now; a bundle without it is still worth sending.
void snapshot_log(platform::Platform& platform, const fs::path& bundle) {
  auto dir = platform.paths.log_directory();
  if (!dir) return;
  const fs::path log_file = *dir / "korvane.log";
  std::error_code ec;
  if (!fs::exists(log_file, ec)) return;
  fs::copy_file(log_file, bundle / "korvane.log", fs::copy_options::overwrite_existing, ec);
  if (ec) log::warn(log::kLib, "package_debug_bundle: log snapshot failed: {}", ec.message());
}

}  // namespace

Result<std::string> package_debug_bundle(platform::Platform& platform, const BundleFiles& files) {
  auto bundle = choose_bundle_dir(platform, files.bundle_dir);
  if (!bundle) return fail(bundle.error());

  std::error_code ec;
  if (!fs::exists(*bundle, ec)) {
    fs::create_directories(*bundle, ec);
    if (ec) {
      return fail(fmt::format("Cannot create bundle dir '{}': {}", utf8::lossy(bundle->string()),
                              ec.message()));
    }
  }

  const std::pair<const char*, const std::string*> page_files[] = {
      {"frontend-log.json", &files.frontend_log_json},
      {"guide.json", &files.guide_json},
      {"metadata.json", &files.metadata_json},
  };
  for (const auto& [name, text] : page_files) {
    auto written = files::write_all(*bundle / name, *text);
    if (!written) return fail(fmt::format("Cannot write {}: {}", name, written.error()));
  }

  snapshot_log(platform, *bundle);

  // zip runs inside the bundle directory, so a relative destination is taken from where we
  // stand, not from there; otherwise the folder made below and the archive zip writes differ.
  fs::path dest = fs::absolute(fs::path(files.dest_zip_path), ec);
  if (ec) dest = files.dest_zip_path;
  if (dest.has_parent_path() && !dest.parent_path().empty()) {
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail(fmt::format("Cannot create destination dir: {}", ec.message()));
  }

  platform::RunOptions options;
  options.capture_output = false;
  options.working_directory = *bundle;
  auto zipped = platform.processes.run("zip", {"-r", dest.string(), "."}, options);
  if (!zipped) return fail(fmt::format("Failed to run zip: {}", zipped.error()));
  if (!zipped->status.success()) {
    return fail(fmt::format("zip failed (exit: {})", zipped->status.describe()));
  }
  return files.dest_zip_path;
}

}  // namespace korvane::lib
