#include <string>

#include <gtest/gtest.h>

#include "automation/executor/recognition.hpp"

namespace korvane::executor {
namespace {

struct MatchCase {
  std::string heading;
  std::string expected;
  bool matches;
};

TEST(HeadingMatches, ComparesCaseInsensitivelyBySubstringOrLongPrefix) {
  const std::string forty_a = "Tell us more about this donation, please";  // 40 bytes
  const std::string forty_b = "Tell us more about this donatiXX, thanks";
  const std::string twenty_nine_a = "Enter the amount of the gift.";  // 29 bytes
  const std::string twenty_nine_b = "Enter the amount of the giftX";
  const MatchCase cases[] = {
      {"TELL US ABOUT THE CHARITY", "Tell us about the charity", true},
      {"charity", "Tell us about the charity", true},  // a single word of the name
      {"Step 3: Tell us about the charity (required)", "Tell us about the charity", true},
      {"", "Tell us about the charity", false},
      {"Tell us about the charity", "", false},
      {" ", "a b", true},  // spaces are text, not emptiness
      {forty_a, forty_b, true},
      {twenty_nine_a, twenty_nine_b, false},
      {forty_a, "Tell us more about this donXX", false},  // 29 bytes: too short for the prefix
      {forty_a, "Tell us more about this", true},
      {"Different heading entirely", "Tell us about the charity", false},
      // Full Unicode lower-casing, not ASCII only.
      {"ÉCOLE DES BEAUX-ARTS", "École des Beaux-Arts", true},
      {"ΣΟΦΙΑ", "σοφια", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(heading_matches(c.heading, c.expected), c.matches)
        << "'" << c.heading << "' vs '" << c.expected << "'";
    EXPECT_EQ(heading_matches(c.expected, c.heading), c.matches)
        << "symmetric: '" << c.expected << "' vs '" << c.heading << "'";
  }
}

TEST(HeadingMatches, PrefixRuleCountsBytesNotCharacters) {
  // 15 two-byte letters are 30 bytes: equal first 30 bytes, different tails.
  const std::string greek = "αβγδεζηθικλμνξο";
  EXPECT_TRUE(heading_matches(greek + " one", greek + " two"));
  // 14 of them (28 bytes) plus one different ASCII tail stay under the limit.
  const std::string shorter = "αβγδεζηθικλμνξ";
  EXPECT_FALSE(heading_matches(shorter + "a", shorter + "b"));
}

TEST(ScreenClasses, DoneHeadingsAndOptionalScreens) {
  EXPECT_TRUE(is_done_heading("Your charities and donations"));
  EXPECT_TRUE(is_done_heading("Review your DEDUCTIONS"));
  EXPECT_TRUE(is_done_heading("Charitable Donations summary"));
  EXPECT_FALSE(is_done_heading("Tell us about the charity"));
  EXPECT_FALSE(is_done_heading(""));

  EXPECT_TRUE(is_optional_screen("Any UNCOMMON situations?"));
  EXPECT_TRUE(is_optional_screen("Enter the Average Trading Price"));
  EXPECT_FALSE(is_optional_screen("Tell us about the charity"));
}

}  // namespace
}  // namespace korvane::executor
