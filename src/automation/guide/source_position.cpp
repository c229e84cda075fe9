#include "automation/guide/source_position.hpp"

#include <algorithm>

namespace korvane::guide {
namespace {

bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

LineColumn line_column(std::string_view text, std::ptrdiff_t last_read) {
  if (text.empty() || last_read < 0) return {};
  const std::size_t last = std::min(static_cast<std::size_t>(last_read), text.size() - 1);
  LineColumn at;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i <= last; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  if (line_start > last) return at;  // the last character read ended the line
  // Every character starts with a non-continuation byte. The last one always counts, even when
  // it is a stray continuation byte that an encoding error stopped at.
  for (std::size_t i = line_start; i < last; ++i) {
    if (!is_utf8_continuation(text[i])) ++at.column;
  }
  ++at.column;
  return at;
}

std::string position_suffix(std::string_view text, std::ptrdiff_t last_read) {
  LineColumn at = line_column(text, last_read);
  return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

}  // namespace korvane::guide
