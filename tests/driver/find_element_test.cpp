#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::driver {
namespace {

Element el(std::string role, std::string title, std::string description = {}) {
  Element e;
  e.role = std::move(role);
  e.title = std::move(title);
  e.description = std::move(description);
  return e;
}

struct FindCase {
  const char* what;
  ElementList list;
  std::string label;
  std::optional<std::size_t> index;
};

TEST(FindElement, ThreePassesInOrder) {
  const FindCase cases[] = {
      {"a title beats an earlier description",
       {el("AXTextField", "", "Amount"), el("AXTextField", "Amount")}, "Amount", 1},
      {"a description beats an earlier partial title",
       {el("AXTextField", "Amount paid"), el("AXTextField", "", "Amount")}, "Amount", 1},
      {"other roles never match", {el("AXButton", "Amount"), el("AXTextField", "Amount")},
       "Amount", 1},
      {"neither text contains the other", {el("AXTextField", "Amount paid")}, "Amt", std::nullopt},
      {"the label contains the title", {el("AXTextField", "Amount paid")}, "Amount paid ($)", 0},
      {"case counts", {el("AXTextField", "Amount paid")}, "amount paid", std::nullopt},
      {"the description contains the label", {el("AXTextField", "", "Zip code")}, "Zip", 0},
      {"nothing is trimmed", {el("AXTextField", "Name ")}, " Name", std::nullopt},
      {"the empty label matches an empty title first",
       {el("AXTextField", "Name"), el("AXTextField", "", "d"), el("AXTextField", "")}, "", 1},
      {"the empty label then matches an empty description",
       {el("AXTextField", "Name", "x"), el("AXTextField", "City", "")}, "", 1},
      {"the empty label last matches the first non-empty title",
       {el("AXTextField", "Name", "x"), el("AXTextField", "City", "y")}, "", 0},
  };
  for (const auto& c : cases) {
    auto r = find_element(c.list, "AXTextField", c.label);
    if (c.index) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, *c.index) << c.what;
    } else {
      EXPECT_FALSE(r) << c.what;
    }
  }
}

TEST(FindElement, MessageListsAtMostTenNonEmptyTitlesOfTheRole) {
  ElementList list = {el("AXTextField", "Name"), el("AXTextField", ""), el("AXButton", "Go"),
                      el("AXTextField", "City")};
  EXPECT_EQ(find_element(list, "AXTextField", "Zip").error(),
            "AXTextField not found: 'Zip'. Available: [\"Name\", \"City\"]");

  ElementList many;
  for (int i = 0; i < 12; ++i) many.push_back(el("AXButton", "B" + std::to_string(i)));
  EXPECT_EQ(find_element(many, "AXButton", "Q").error(),
            "AXButton not found: 'Q'. Available: [\"B0\", \"B1\", \"B2\", \"B3\", \"B4\", \"B5\", "
            "\"B6\", \"B7\", \"B8\", \"B9\"]");
  EXPECT_EQ(find_element({}, "AXButton", "it's").error(),
            "AXButton not found: 'it's'. Available: []");
}

TEST(Render, EscapesQuotesBackslashesAndNonPrintables) {
  EXPECT_EQ(render_list({}), "[]");
  EXPECT_EQ(render_list({"", "a"}), "[\"\", \"a\"]");
  EXPECT_EQ(render_text("Continue"), "\"Continue\"");
  EXPECT_EQ(render_text(std::string("q\"b\\n\nr\rt\tz\0e", 13)),
            "\"q\\\"b\\\\n\\nr\\rt\\tz\\0e\"");
  EXPECT_EQ(render_text("\x01\x7F"), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(render_text("a\u00A0b\u200Bc\u2028"), "\"a\\u{a0}b\\u{200b}c\\u{2028}\"");
  // Printable text beyond ASCII stays as it is; a lone apostrophe is not escaped.
  EXPECT_EQ(render_text("Café — it's ✓ 😀"), "\"Café — it's ✓ 😀\"");
}

TEST(MenuItemTitles, EveryMenuItemInOrderEmptyOnesIncluded) {
  ElementList list = {el("AXMenuItem", "A"), el("AXButton", "B"), el("AXMenuItem", ""),
                      el("AXMenuItem", "C")};
  EXPECT_EQ(menu_item_titles(list), (std::vector<std::string>{"A", "", "C"}));
}

}  // namespace
}  // namespace korvane::driver
