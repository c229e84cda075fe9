#pragma once
// Full Unicode case mapping (not ASCII-only): "ÉCOLE" lower-cases to "école", "ß" upper-cases to
// "SS". Root locale, so the result never depends on the user's language settings. Invalid UTF-8
// in the input comes out as U+FFFD.
#include <string>
#include <string_view>

namespace korvane::common {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

}  // namespace korvane::common
