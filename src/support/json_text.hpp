#pragma once
// Small helpers for the JSON texts that commands answer.
#include <string>
#include <string_view>

namespace korvane::json {

// A JSON string literal: quotes and the escapes JSON requires; other characters as they are.
std::string quote(std::string_view text);
inline std::string boolean(bool b) { return b ? "true" : "false"; }
inline std::string null() { return "null"; }

}  // namespace korvane::json
