#pragma once
#include "platform/paths.hpp"

namespace korvane::platform {

// The executable's path from /proc/self/exe (the macOS back end asks the loader instead).
class ProcPaths final : public Paths {
 public:
  std::optional<std::filesystem::path> executable_path() override;
};

}  // namespace korvane::platform
