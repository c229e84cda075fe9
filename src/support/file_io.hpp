#pragma once
// Whole-file reads and writes that report the system's own description of a failure.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace korvane::files {

Result<std::string> read_all(const std::filesystem::path& path);
// Creates or replaces the file (mode 0666 before the umask) with exactly `bytes`.
Result<> write_all(const std::filesystem::path& path, std::string_view bytes);

}  // namespace korvane::files
