#pragma once
// Texts written into messages: between double quotes, with quotes, backslashes and anything
// unprintable escaped (\n, \r, \t, \0, \u{hex}), so a message stays on one readable line.
#include <string>
#include <string_view>
#include <vector>

namespace korvane::text {

std::string quoted(std::string_view text);
// ["a", "b"]: each item quoted, separated by ", "; the empty list is "[]".
std::string quoted_list(const std::vector<std::string>& items);

}  // namespace korvane::text
