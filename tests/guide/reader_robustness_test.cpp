// Any bytes at all: the reader answers a guide or a positioned message, never crashes (this runs
// under the sanitizers), and whatever it accepts it writes back in a stable form.
#include <algorithm>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "automation/guide/guide.hpp"
#include "guide_fixtures.hpp"

namespace korvane::guide {
namespace {

std::size_t count_lines(const std::string& text) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// " at line L column C" at the end of a message, split up; false when it is not there.
bool split_position(const std::string& message, std::size_t& line, std::size_t& column) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string::npos || at == 0) return false;
  const std::size_t col = message.find(" column ", at);
  if (col == std::string::npos) return false;
  const std::string l = message.substr(at + 9, col - at - 9);
  const std::string c = message.substr(col + 8);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(l) || !digits(c)) return false;
  line = std::stoul(l);
  column = std::stoul(c);
  return true;
}

void check_answer(const std::string& text) {
  Result<Guide> guide = read_guide(text);
  if (guide) {
    const std::string written = write_guide(*guide);
    Result<Guide> again = read_guide(written);
    ASSERT_TRUE(again.has_value()) << again.error() << "\n" << written;
    ASSERT_EQ(write_guide(*again), written);
    return;
  }
  std::size_t line = 0, column = 0;
  ASSERT_TRUE(split_position(guide.error(), line, column)) << guide.error();
  ASSERT_GE(line, 1u);
  ASSERT_LE(line, count_lines(text)) << guide.error();
  ASSERT_LE(column, text.size()) << guide.error();
}

std::string mutate(std::string text, std::mt19937& rng) {
  static const std::string kInteresting = "{}[]:,\"\\u0-1.eE \n\tnultrfas\x7f\xff\xc3\xa9\xed";
  std::uniform_int_distribution<int> op(0, 5);
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = rng() % text.size();
    switch (op(rng)) {
      case 0: text[at] = static_cast<char>(rng() % 256); break;
      case 1: text[at] = kInteresting[rng() % kInteresting.size()]; break;
      case 2: text.erase(at, 1 + rng() % 8); break;
      case 3: text.insert(at, 1, kInteresting[rng() % kInteresting.size()]); break;
      case 4: text.resize(at); break;
      case 5: {  // copy a piece elsewhere: duplicated keys, nested records
        const std::size_t len = 1 + rng() % 40;
        text.insert(rng() % text.size(), text.substr(at, len));
        break;
      }
    }
  }
  return text;
}

TEST(GuideReaderRobustness, MutatedGuides) {
  std::mt19937 rng(2025);
  const std::string sample = testing::sample_guide_text();
  const std::string minimal = testing::minimal_guide();
  for (int i = 0; i < 3000; ++i) {
    check_answer(mutate(i % 2 ? sample : minimal, rng));
    if (HasFatalFailure()) return;
  }
}

TEST(GuideReaderRobustness, RandomBytes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string text(rng() % 64, '\0');
    for (char& c : text) c = static_cast<char>(rng() % 256);
    if (i % 2) text.insert(0, "{\"version\":");
    check_answer(text);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace korvane::guide
