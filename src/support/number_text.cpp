#include "support/number_text.hpp"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace korvane::text {
namespace {

// The shortest round-trip digits of a finite value and its decimal exponent: the value is
// sign * d0.d1d2... * 10^exponent. fmt's default form of a double is the shortest text that
// reads back to it (fixed or with an exponent); its digits are taken from there. (The C++
// library's std::to_chars for doubles needs macOS 13.3, newer than the app's oldest system.)
struct Digits {
  bool negative = false;
  std::string digits;  // no leading zeros; "0" for zero
  int exponent = 0;
};

Digits shortest_digits(double value) {
  const std::string formatted = fmt::format("{}", value);
  std::string_view text(formatted);
  Digits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  int exponent = 0;
  if (std::size_t e = text.find('e'); e != std::string_view::npos) {
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    text = text.substr(0, e);
  }
  // The digits of "123.45" are 12345, and the point stands after the first of those: the
  // exponent grows by the digits before the point, less one.
  std::size_t point = text.find('.');
  if (point == std::string_view::npos) point = text.size();
  int before_point = static_cast<int>(point);
  for (char c : text) {
    if (c != '.') out.digits.push_back(c);
  }
  std::size_t leading = out.digits.find_first_not_of('0');
  if (leading == std::string::npos) {
    out.digits = "0";
    return out;
  }
  out.digits.erase(0, leading);
  before_point -= static_cast<int>(leading);
  out.digits.erase(out.digits.find_last_not_of('0') + 1);
  out.exponent = exponent + before_point - 1;
  return out;
}

// The digits without an exponent: "0.0001", "123.45", "1200".
std::string fixed_form(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  const int len = static_cast<int>(d.digits.size());
  const int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= len) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - len), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(d.digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

// The shorter of the fixed and the exponent form, the fixed one on a tie (std::to_chars' plain
// form, which the texts written so far had): the length is compared with the exponent written "e+21" / "e-07",
// which are then written "e21" / "e-7", the same number and easier to read.
std::string shortest_json_number(double value) {
  if (!std::isfinite(value)) return "null";
  const Digits d = shortest_digits(value);
  std::string fixed = fixed_form(d);
  std::string scientific = d.negative ? "-" : "";
  scientific.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    scientific.push_back('.');
    scientific.append(d.digits, 1);
  }
  const int magnitude = std::abs(d.exponent);
  const std::size_t long_exponent = 2 + (magnitude < 100 ? 2 : 3);  // "e+" and 2 or 3 digits
  if (fixed.size() <= scientific.size() + long_exponent) {
    // A whole number beyond its shortest digits is written exactly, as printf's %f would:
    // 2^64 is 18446744073709551616, not 18446744073709552000.
    if (d.exponent + 1 > static_cast<int>(d.digits.size())) return fmt::format("{:.0f}", value);
    return fixed;
  }
  scientific.push_back('e');
  if (d.exponent < 0) scientific.push_back('-');
  scientific += std::to_string(magnitude);
  return scientific;
}

std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return fixed_form(shortest_digits(value));
}

}  // namespace korvane::text
