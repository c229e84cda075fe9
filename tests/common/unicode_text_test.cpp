#include <gtest/gtest.h>

#include "automation/common/unicode_case.hpp"
#include "automation/common/utf8_text.hpp"

namespace korvane::common {
namespace {

TEST(UnicodeCase, MapsBeyondAscii) {
  EXPECT_EQ(to_lower("ÉCOLE Straße"), "école straße");
  EXPECT_EQ(to_upper("école"), "ÉCOLE");
  EXPECT_EQ(to_upper("straße"), "STRASSE");  // full mapping: one letter becomes two
  EXPECT_EQ(to_lower("ΣΟΦΟΣ"), "σοφος");     // final sigma, as the root locale says
  EXPECT_EQ(to_lower(""), "");
}

TEST(Utf8Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t4312 \r"), "4312");
  EXPECT_EQ(trim_white_space("\xC2\xA0" "42\xE2\x80\x83"), "42");  // no-break space, em space
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "1"), "\xE2\x80\x8B" "1");  // zero width space is not white space
}

}  // namespace
}  // namespace korvane::common
