#pragma once
// Decimal texts for doubles: the shortest digits that read back to the same value, either as a
// JSON number or as a plain decimal without an exponent.
#include <string>

namespace korvane::text {

// A JSON number: "2430.5", "100", "1e21", "1e-7". JSON has no NaN or infinity, so those are
// written as null.
std::string shortest_json_number(double value);

// Plain decimal, never an exponent: "2.5", "0.0000001", "1000000000000000000000", "100".
// NaN and the infinities are "NaN", "inf" and "-inf".
std::string plain_decimal(double value);

}  // namespace korvane::text
