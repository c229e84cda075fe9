#pragma once
// UTF-8 checks for text that arrives from outside (files, tool output, paths).
#include <string>
#include <string_view>

namespace korvane::utf8 {

bool is_valid(std::string_view bytes);
// Every ill-formed sequence replaced by U+FFFD, as a lossy decoder does.
std::string lossy(std::string_view bytes);

}  // namespace korvane::utf8
