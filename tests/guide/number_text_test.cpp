#include "support/number_text.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>

#include <fast_float/fast_float.h>
#include <gtest/gtest.h>

namespace korvane::text {
namespace {

// fast_float: Apple's C++ library has no floating-point from_chars.
double read_back(const std::string& s) {
  double d = 0;
  auto [ptr, ec] = fast_float::from_chars(s.data(), s.data() + s.size(), d);
  EXPECT_EQ(ec, std::errc()) << s;
  EXPECT_EQ(ptr, s.data() + s.size()) << s;
  return d;
}

TEST(NumberText, ShortestJsonNumberForms) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2430.5, "2430.5"},
      {100.0, "100"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-12.25, "-12.25"},
      {1e21, "1e21"},
      {1e-7, "1e-7"},
      {1.5e300, "1.5e300"},
      {5e-324, "5e-324"},
      {9007199254740993.0, "9007199254740992"},
      // A whole number is written exactly while that is the shorter form.
      {18446744073709551616.0, "18446744073709551616"},
      {-5088143117563430912.0, "-5088143117563430912"},
      {1e15, "1e15"},
      {1.23e17, "1.23e17"},
      {0.001, "0.001"},
      {0.00015, "0.00015"},  // as long as 1.5e-04: the fixed form wins the tie
      {1.5e-5, "1.5e-5"},
      {std::nan(""), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_json_number(c.value), c.text) << c.text;
}

TEST(NumberText, PlainDecimalNeverUsesAnExponent) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {2.5, "2.5"},
      {1e-7, "0.0000001"},
      {1e21, "1" + std::string(21, '0')},
      {100.0, "100"},
      {0.0, "0"},
      {-0.5, "-0.5"},
      {123456.789, "123456.789"},
      {1.5e-5, "0.000015"},
      {18446744073709551616.0, "18446744073709552000"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::nan(""), "NaN"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_decimal(c.value), c.text) << c.text;
}

// Both forms read back to the very same double, over the whole range of magnitudes.
TEST(NumberText, BothFormsReadBackExactly) {
  std::mt19937_64 rng(20260203);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string json = shortest_json_number(value);
    const std::string plain = plain_decimal(value);
    ASSERT_EQ(std::memcmp(&value, &bits, sizeof value), 0);
    double a = read_back(json);
    double b = read_back(plain);
    ASSERT_EQ(std::memcmp(&a, &value, sizeof a), 0) << json;
    ASSERT_EQ(std::memcmp(&b, &value, sizeof b), 0) << plain;
    ASSERT_EQ(plain.find_first_of("eE"), std::string::npos) << plain;
    ASSERT_EQ(json.find('+'), std::string::npos) << json;
  }
}

// Shortest: no text with fewer significant digits reads back to the same double (printf's %.*e
// with each smaller precision is the oracle).
TEST(NumberText, DigitsAreTheFewestThatReadBack) {
  std::mt19937_64 rng(20270104);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-320, 300);
  for (int i = 0; i < 5000; ++i) {
    const double value = mantissa(rng) * std::pow(10.0, exponent(rng));
    if (!std::isfinite(value) || value == 0) continue;
    int fewest = 1;
    for (; fewest < 17; ++fewest) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", fewest - 1, value);
      if (std::strtod(buf, nullptr) == value) break;
    }
    const std::string plain = plain_decimal(value);
    const std::size_t first = plain.find_first_not_of("-0.");
    std::string digits;
    for (char c : plain.substr(first)) {
      if (c != '.') digits.push_back(c);
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    ASSERT_EQ(static_cast<int>(digits.size()), fewest) << plain;
  }
}

}  // namespace
}  // namespace korvane::text
