#include <string>

#include <gtest/gtest.h>

#include "automation/common/unicode_case.hpp"
#include "automation/common/value_rules.hpp"

namespace korvane::common {
namespace {

struct MatchCase {
  std::string expected;
  std::string actual;
  bool result;
};

TEST(ValuesMatch, Table) {
  const MatchCase cases[] = {
      {"250", "", false},
      {"", "", true},
      {"", "anything", true},
      {"01152025", "01/15/2025", true},
      {"1152025", "01/15/2025", true},
      {"100", "USD", true},  // no digits in the field: the empty text is contained
      {"Red Cross", "American Red Cross", true},
      {"American Red Cross", "red cross", true},
      {"Red Cross", "Salvation Army", false},
      {"$1,250.00", "1250.00", true},
      {"$1,250.00", "1,250", true},
      {"1000", "100", true},
      {"100", "1,000.00", true},
      {"250", "300", false},
      {"12.50", "12.5", true},
      {"12.50", "13.50", false},
      {"Goodwill", "GOODWILL INDUSTRIES", true},
      {"ÉCOLE", "Une école", true},  // full Unicode lower-casing
      {"Goodwill", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(values_match(c.expected, c.actual), c.result)
        << "expected '" << c.expected << "' actual '" << c.actual << "'";
  }
}

TEST(IsDateField, MatchesTheFourMarkersInAnyCase) {
  EXPECT_TRUE(is_date_field("Date of donation (MM/DD/YYYY)"));
  EXPECT_TRUE(is_date_field("DATE ACQUIRED"));
  EXPECT_TRUE(is_date_field("Trip date"));
  EXPECT_TRUE(is_date_field("The date you got it"));
  EXPECT_FALSE(is_date_field("Donation date"));
  EXPECT_FALSE(is_date_field(""));
}

TEST(SanitizeForTt, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Smith & Sons \u201CThrift\u201D #12 \u2014 $45", "Smith & Sons Thrift 12 - 45"},
      {"Café", "Café"},
      {"\t\n\U0001F600\n", ""},
      {"5\u00A2", "5 cents"},
      {"A+", "A"},
      {"a\u00A0b", "ab"},  // no-break space
      {"\"~\u00A9\u00AE\u2122x", "x"},
      {"O\u2019Brien\u2018s", "O'Brien's"},
      {"1\u20132\u2026", "1-2..."},
      {"3\u00D74 \u00F7 \u00C0\u00FF", "3x4 \u00F7 \u00C0\u00FF"},
      {"\u00BF\u0100\u00B0\x7F", ""},  // U+00BF, U+0100, degree sign, DEL
      {" !%&'()*,-./09:;<=>?@AZ[\\]^_`az{|}", " !%&'()*,-./09:;<=>?@AZ[\\]^_`az{|}"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_for_tt(in), out) << in;
}

guide::Action select(std::optional<std::string> label, std::optional<std::string> value) {
  guide::Action a;
  a.type = guide::ActionType::Select;
  a.field_label = std::move(label);
  a.value = std::move(value);
  return a;
}

TEST(PrepareSelectValue, StateCodesAndNamesBecomeTheName) {
  for (const char* v : {"tx", "TX", "texas", "TEXAS", "Texas"}) {
    EXPECT_EQ(prepare_select_value(select("State", v)), "Texas") << v;
  }
  EXPECT_EQ(prepare_select_value(select("State", "District of columbia")), "District of Columbia");
  EXPECT_EQ(prepare_select_value(select("STATE", "tx")), "Texas");
  EXPECT_EQ(prepare_select_value(select("State", "Tex.")), "Tex.");
  EXPECT_EQ(prepare_select_value(select("State", " TX")), " TX");
  EXPECT_EQ(prepare_select_value(select("State of residence", "TX")), "TX");
  EXPECT_EQ(prepare_select_value(select(std::nullopt, "TX")), "TX");
  EXPECT_EQ(prepare_select_value(select("State", std::nullopt)), "");
  // The value is not sanitised.
  EXPECT_EQ(prepare_select_value(select("Type", "$5 \u2014 \"x\"")), "$5 \u2014 \"x\"");
}

TEST(PrepareSelectValue, EveryRowOfTheStateTableResolves) {
  for (const UsState& s : kUsStates) {
    const std::string name(s.name);
    EXPECT_EQ(prepare_select_value(select("state", to_lower(s.code))), name) << s.code;
    EXPECT_EQ(prepare_select_value(select("state", to_upper(name))), name) << name;
  }
  EXPECT_EQ(kUsStates[8].code, "DC");
  EXPECT_EQ(kUsStates[50].name, "Wyoming");
}

}  // namespace
}  // namespace korvane::common
