#include "automation/guide/json_number.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fast_float/fast_float.h>

#include "support/number_text.hpp"

namespace korvane::guide {
namespace {

bool written_as_integer(std::string_view raw) {
  return raw.find_first_of(".eE") == std::string_view::npos;
}

// Whether a number out of a double's range is too large (not too close to zero). The decimal
// magnitude tells them apart: the position of the first significant digit relative to the
// decimal point, moved by the exponent.
bool overflows(std::string_view raw) {
  std::size_t e = raw.find_first_of("eE");
  std::string_view mantissa = raw.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view exp = raw.substr(e + 1);
    bool negative = !exp.empty() && exp.front() == '-';
    if (!exp.empty() && (exp.front() == '-' || exp.front() == '+')) exp.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) return !negative;
    if (negative) exponent = -exponent;
  }
  // far beyond any digit count a text can hold, so the sum below cannot overflow
  constexpr long long kFar = 1'000'000'000'000'000LL;
  if (exponent > kFar || exponent < -kFar) return exponent > 0;
  long long integer_digits = 0;
  long long leading_fraction_zeros = 0;
  bool seen_point = false;
  bool significant = false;  // a non-zero digit has been seen
  for (char c : mantissa) {
    if (c == '-') continue;
    if (c == '.') {
      seen_point = true;
      if (significant) break;
      continue;
    }
    if (!seen_point) {
      if (c != '0' || significant) significant = true;
      if (significant) ++integer_digits;
    } else if (c != '0') {
      significant = true;
      break;
    } else {
      ++leading_fraction_zeros;
    }
  }
  if (!significant) return false;  // zero
  // position of the first significant digit: 3 for "123", 0 for "0.1", -1 for "0.01"
  long long magnitude = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
  return magnitude + exponent > 0;
}

}  // namespace

std::optional<JsonNumber> classify_number(std::string_view raw) {
  JsonNumber n;
  n.text = raw;
  const char* first = raw.data();
  const char* last = raw.data() + raw.size();
  // Apple's C++ library has no floating-point from_chars. Older fast_float answers an
  // infinity or a zero with no error when the text is out of range, newer ones also say so;
  // an infinity or a zero is settled from the text either way.
  auto parsed = fast_float::from_chars(first, last, n.value);
  if (parsed.ec == std::errc::result_out_of_range || std::isinf(n.value) || n.value == 0) {
    if (overflows(raw)) return std::nullopt;
    n.value = (!raw.empty() && raw.front() == '-') ? -0.0 : 0.0;
  }
  if (!written_as_integer(raw)) {
    n.kind = JsonNumber::Kind::Float;
    return n;
  }
  if (raw.front() == '-') {
    auto [p, e] = std::from_chars(first, last, n.negative_value);
    (void)p;
    if (e != std::errc()) {
      n.kind = JsonNumber::Kind::BigInteger;
    } else if (n.negative_value == 0) {  // "-0" is zero
      n.kind = JsonNumber::Kind::Unsigned;
      n.unsigned_value = 0;
    } else {
      n.kind = JsonNumber::Kind::Negative;
    }
    return n;
  }
  auto [p, e] = std::from_chars(first, last, n.unsigned_value);
  (void)p;
  n.kind = e == std::errc() ? JsonNumber::Kind::Unsigned : JsonNumber::Kind::BigInteger;
  return n;
}

std::string describe_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::Unsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case JsonNumber::Kind::Negative:
      return "integer `" + std::to_string(number.negative_value) + "`";
    case JsonNumber::Kind::BigInteger:
      return "integer `" + std::string(number.text) + "`";
    case JsonNumber::Kind::Float:
      break;
  }
  std::string digits = text::plain_decimal(number.value);
  if (digits.find('.') == std::string::npos) digits += ".0";
  return "floating point `" + digits + "`";
}

}  // namespace korvane::guide
