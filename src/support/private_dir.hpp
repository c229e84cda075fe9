#pragma once
// A per-user directory that only its owner may change: where processes of one user meet (the
// simulated desktop's sockets, the run lock). Whoever could plant a file there could pose as one
// of them, so a directory that is not ours, or that others may write into, is refused.
#include <filesystem>

#include "support/result.hpp"

namespace korvane::files {

// Creates `dir` (mode 0700) when missing; fails when it is not a directory (a link to one is
// not), belongs to another user, or its group or others may write into it.
Result<std::filesystem::path> open_private_directory(const std::filesystem::path& dir);

}  // namespace korvane::files
