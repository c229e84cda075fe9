#include "platform/macos/mac_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/macos/frameworks.hpp"

namespace korvane::macos {
namespace {

constexpr const char* kAppFolder = "Givora Korvane";

// The user's home: $HOME when it is an absolute path, else the password database's entry.
std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::nullopt;
}

bool ends_with_app(const std::filesystem::path& dir) {
  const std::string ext = dir.extension().string();
  if (ext.size() != 4 || dir.stem().empty()) return false;
  std::string lower;
  for (char c : ext) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == ".app";  // volumes are usually case-insensitive
}

}  // namespace

std::optional<std::filesystem::path> enclosing_app_bundle(const std::filesystem::path& executable) {
  const std::filesystem::path exe = executable.lexically_normal();
  if (!exe.has_filename() || !exe.has_parent_path()) return std::nullopt;
  const std::filesystem::path macos_dir = exe.parent_path();
  const std::filesystem::path contents = macos_dir.parent_path();
  const std::filesystem::path bundle = contents.parent_path();
  if (macos_dir.filename() != "MacOS" || contents.filename() != "Contents" || !ends_with_app(bundle))
    return std::nullopt;
  return bundle;
}

std::filesystem::path bundle_log_directory(const std::filesystem::path& home) {
  return home / "Library" / "Logs" / kAppFolder;
}

std::filesystem::path bundle_data_directory(const std::filesystem::path& home) {
  return home / "Library" / "Application Support" / kAppFolder;
}

std::filesystem::path bundle_debug_bundles_directory(const std::filesystem::path& home) {
  return bundle_data_directory(home) / "debug-bundles";
}

std::optional<std::filesystem::path> MacPaths::executable_path() {
  uint32_t size = 1024;
  std::string buffer(size, '\0');
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) {
    // Too small: `size` now holds what is needed.
    buffer.assign(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  if (buffer.empty()) return std::nullopt;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(buffer, ec);
  if (ec) return std::filesystem::path(buffer).lexically_normal();
  return resolved;
}

bool MacPaths::in_bundle() {
  const auto exe = executable_path();
  return exe && enclosing_app_bundle(*exe);
}

std::optional<std::filesystem::path> MacPaths::log_directory() {
  if (!in_bundle()) return Paths::log_directory();
  const auto home = home_directory();
  if (!home) return std::nullopt;
  return bundle_log_directory(*home);
}

std::optional<std::filesystem::path> MacPaths::debug_bundles_directory() {
  if (!in_bundle()) return Paths::debug_bundles_directory();
  const auto home = home_directory();
  if (!home) return std::nullopt;
  return bundle_debug_bundles_directory(*home);
}

std::optional<std::filesystem::path> MacPaths::data_directory() {
  if (!in_bundle()) return Paths::data_directory();
  const auto home = home_directory();
  if (!home) return std::nullopt;
  return bundle_data_directory(*home);
}

}  // namespace korvane::macos
