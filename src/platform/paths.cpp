#include "platform/paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace korvane::platform {
namespace {

std::optional<std::filesystem::path> parent_of(const std::optional<std::filesystem::path>& file) {
  if (!file || !file->has_parent_path()) return std::nullopt;
  return file->parent_path();
}

}  // namespace

std::optional<std::filesystem::path> Paths::log_directory() { return parent_of(executable_path()); }

std::optional<std::filesystem::path> Paths::debug_bundles_directory() {
  auto dir = parent_of(executable_path());
  if (!dir) return std::nullopt;
  return *dir / "debug-bundles";
}

std::optional<std::filesystem::path> Paths::data_directory() {
  auto dir = parent_of(executable_path());
  if (!dir) return std::nullopt;
  return *dir / "korvane-data";
}

std::optional<std::filesystem::path> Paths::runtime_directory() {
  std::filesystem::path base = "/tmp";
  // Only an absolute value counts: a relative one would name a different directory from every
  // working directory, and two processes of the user would not meet (the XDG rules say to
  // ignore it).
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (const char* value = std::getenv(name); value && value[0] == '/') {
      base = value;
      break;
    }
  }
  return base / ("korvane-" + std::to_string(::geteuid()));
}

}  // namespace korvane::platform
