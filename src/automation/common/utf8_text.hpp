#pragma once
// UTF-8 helpers for text that comes from outside (tool output, the target's attributes).
#include <string>
#include <string_view>

namespace korvane::common {

// The bytes as UTF-8, each maximal invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Without the Unicode white space (the White_Space property) at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvane::common
