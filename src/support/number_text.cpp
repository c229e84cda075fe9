#include "support/number_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace korvane::text {
namespace {

// The shortest round-trip digits of a finite value and its decimal exponent: the value is
// sign * d0.d1d2... * 10^exponent.
struct Digits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

Digits shortest_digits(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes always hold a double in scientific form
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  Digits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exp = text.substr(e + 1);
  bool exp_negative = exp.front() == '-';
  exp.remove_prefix(1);  // to_chars always writes a sign
  int magnitude = 0;
  std::from_chars(exp.data(), exp.data() + exp.size(), magnitude);
  out.exponent = exp_negative ? -magnitude : magnitude;
  return out;
}

}  // namespace

std::string shortest_json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  std::string text(buf, end);
  // to_chars writes exponents as "e+21" / "e-07"; JSON takes those, but "e21" / "e-7" read better.
  std::size_t e = text.find('e');
  if (e == std::string::npos) return text;
  std::string out = text.substr(0, e + 1);
  std::size_t i = e + 1;
  if (text[i] == '-') out.push_back('-');
  if (text[i] == '-' || text[i] == '+') ++i;
  while (i + 1 < text.size() && text[i] == '0') ++i;
  out.append(text, i);
  return out;
}

std::string plain_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  Digits d = shortest_digits(value);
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

}  // namespace korvane::text
