/*
 * Turns a field's typed text into its committed form, working on the characters alone with no
 * state kept between calls. formatted() picks the helper for the format; currency is reduced to
 * digits and rebuilt, while a date only has slashes inserted.
 */
#include "sim/field_format.hpp"

#include <algorithm>
#include <cstdio>

namespace korvane::sim {

namespace {

std::string digits_and_point(std::string_view text) {
  std::string out;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '.') out += c;
  return out;
}

// "1250", "$1,250", "1,250.5" -> "1,250.00" / "1,250.50"; anything unreadable stays as typed.
std::string format_currency(const std::string& text) {
  const std::string number = digits_and_point(text);
  // Past this check there is at least one digit and at most one point.
  if (number.empty() || std::count(number.begin(), number.end(), '.') > 1 || number == ".")
    return text;
  const auto point = number.find('.');
  std::string whole = number.substr(0, point);
  std::string cents = point == std::string::npos ? "" : number.substr(point + 1);
  // Strips leading zeros but keeps the last digit, so "007" gives "7" and "000" gives "0"; ".5"
  // has an empty whole part, filled in below.
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() ? whole.size() - 1 : 0));
  if (whole.empty()) whole = "0";
  if (cents.size() > 2) {
    // Round half up on the third decimal, carrying into the whole part.
    const bool up = cents[2] >= '5';
    cents = cents.substr(0, 2);
    if (up) {
      int c = std::stoi(cents) + 1;
      if (c == 100) {
        c = 0;
        // Carries through the digit string, so length cannot overflow an integer: "199.995"
        // becomes "200.00", and "999.995" runs out of digits and gains a leading 1.
        int i = static_cast<int>(whole.size()) - 1;
        while (i >= 0 && whole[i] == '9') whole[i--] = '0';
        if (i < 0)
          whole.insert(whole.begin(), '1');
        else
          ++whole[i];
      }
      char buf[4];
      std::snprintf(buf, sizeof buf, "%02d", c);
      cents = buf;
    }
  }
  while (cents.size() < 2) cents += '0';
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return grouped + "." + cents;
}

// "01152025" -> "01/15/2025"; a text that already has its slashes, or anything else, stays.
std::string format_date(const std::string& text) {
  if (text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
      }))
    return text.substr(0, 2) + "/" + text.substr(2, 2) + "/" + text.substr(4);
  return text;
}

}  // namespace

std::string formatted(FieldFormat format, const std::string& text) {
  switch (format) {
    case FieldFormat::Currency:
      return format_currency(text);
    case FieldFormat::Date:
      return format_date(text);
    case FieldFormat::Plain:
      break;
  }
  return text;
}

}  // namespace korvane::sim
