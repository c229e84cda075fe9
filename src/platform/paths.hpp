#pragma once
#include <filesystem>
#include <optional>

namespace korvane::platform {

class Paths {
 public:
  virtual ~Paths() = default;
  // The running executable's path, or nothing when the system cannot tell.
  virtual std::optional<std::filesystem::path> executable_path() = 0;
};

}  // namespace korvane::platform
