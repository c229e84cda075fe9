#pragma once
// Guide texts shared by the reader and writer tests.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvane::guide::testing {

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string sample_guide_text() { return read_text_file(KORVANE_SAMPLE_GUIDE); }

// The smallest valid guide, one member per line so that a test can swap one line and know
// exactly where a problem sits.
inline const std::vector<std::string>& minimal_lines() {
  static const std::vector<std::string> lines = {
      "{",
      R"("version": "1",)",
      R"("year": 2025,)",
      R"("generatedAt": "t",)",
      R"("totalCharities": 0,)",
      R"("totalScreens": 0,)",
      R"("totalValue": 0,)",
      R"("charities": [])",
      "}",
  };
  return lines;
}

// The minimal guide with line `line` (1-based) replaced.
inline std::string minimal_with_line(std::size_t line, const std::string& replacement) {
  std::string out;
  const auto& lines = minimal_lines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += (i + 1 == line) ? replacement : lines[i];
    if (i + 1 < lines.size()) out += "\n";
  }
  return out;
}

inline std::string minimal_guide() { return minimal_with_line(0, ""); }

// The minimal guide whose charities line is `"charities": <list>`.
inline std::string guide_with_charities(const std::string& list) {
  return minimal_with_line(8, R"("charities": )" + list);
}

}  // namespace korvane::guide::testing
