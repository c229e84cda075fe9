#pragma once
// A file the user chose to save to: it must name nothing yet or a regular file, which is then
// replaced. A directory, a symlink (never written through), a FIFO or a device is refused.
#include <filesystem>
#include <string>

#include "support/result.hpp"

namespace korvane::lib {

// The destination as an absolute path, or why it cannot be written ("no path was given", "it
// is a directory", "it is a symbolic link", "it is not a regular file", or the system's words).
Result<std::filesystem::path> replaceable_destination(const std::string& text);

}  // namespace korvane::lib
