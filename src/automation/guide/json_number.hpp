#pragma once
// JSON numbers as the guide reader meets them: the raw text, classified the way the fields need
// it (exact integers for counts, the nearest double for amounts).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::guide {

struct JsonNumber {
  enum class Kind {
    Unsigned,    // an integer from 0 to 2^64-1
    Negative,    // an integer from -2^63 to -1
    BigInteger,  // an integer outside both ranges; only `value` approximates it
    Float,       // written with a fraction or an exponent
  };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double value = 0;  // the nearest double, for every kind
  std::string_view text;
};

// `raw` is a well-formed JSON number. Nothing when it is too large for a double.
std::optional<JsonNumber> classify_number(std::string_view raw);

// "integer `5`", "integer `-1`", "floating point `2024.5`", "floating point `2024.0`".
std::string describe_number(const JsonNumber& number);

}  // namespace korvane::guide
