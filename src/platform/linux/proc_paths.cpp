#include "platform/linux/proc_paths.hpp"

#include <system_error>

namespace korvane::platform {

std::optional<std::filesystem::path> ProcPaths::executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace korvane::platform
