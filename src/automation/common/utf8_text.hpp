#pragma once
// White space trimming by the Unicode White_Space property, for tool output.
#include <string_view>

namespace korvane::common {

// Without the Unicode white space (the White_Space property) at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace korvane::common
