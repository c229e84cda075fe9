#include "automation/executor/recognition.hpp"

#include <array>
#include <span>
#include <string>

#include "automation/common/unicode_case.hpp"

namespace korvane::executor {

namespace {

// Long headings are often cut off or extended by the target; a shared prefix this long is
// taken as the same screen.
constexpr std::size_t kPrefixBytes = 30;

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool heading_matches(std::string_view heading, std::string_view expected) {
  if (heading.empty() || expected.empty()) return false;
  const std::string h = common::to_lower(heading);
  const std::string e = common::to_lower(expected);
  if (h.find(e) != std::string::npos || e.find(h) != std::string::npos) return true;
  return h.size() >= kPrefixBytes && e.size() >= kPrefixBytes &&
         h.compare(0, kPrefixBytes, e, 0, kPrefixBytes) == 0;
}

bool is_done_heading(std::string_view heading) {
  static constexpr std::array<std::string_view, 3> kDone = {"your charities and donations",
                                                            "charitable donations", "deductions"};
  return contains_any(common::to_lower(heading), kDone);
}

bool is_optional_screen(std::string_view screen_name) {
  static constexpr std::array<std::string_view, 2> kOptional = {"uncommon",
                                                                "average trading price"};
  return contains_any(common::to_lower(screen_name), kOptional);
}

}  // namespace korvane::executor
