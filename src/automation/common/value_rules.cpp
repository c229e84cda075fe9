#include "automation/common/value_rules.hpp"

#include <cstdint>

#include <unicode/utf8.h>

#include "automation/common/unicode_case.hpp"

namespace korvane::common {

const UsState kUsStates[51] = {
    {"AL", "Alabama"},        {"AK", "Alaska"},         {"AZ", "Arizona"},
    {"AR", "Arkansas"},       {"CA", "California"},     {"CO", "Colorado"},
    {"CT", "Connecticut"},    {"DE", "Delaware"},       {"DC", "District of Columbia"},
    {"FL", "Florida"},        {"GA", "Georgia"},        {"HI", "Hawaii"},
    {"ID", "Idaho"},          {"IL", "Illinois"},       {"IN", "Indiana"},
    {"IA", "Iowa"},           {"KS", "Kansas"},         {"KY", "Kentucky"},
    {"LA", "Louisiana"},      {"ME", "Maine"},          {"MD", "Maryland"},
    {"MA", "Massachusetts"},  {"MI", "Michigan"},       {"MN", "Minnesota"},
    {"MS", "Mississippi"},    {"MO", "Missouri"},       {"MT", "Montana"},
    {"NE", "Nebraska"},       {"NV", "Nevada"},         {"NH", "New Hampshire"},
    {"NJ", "New Jersey"},     {"NM", "New Mexico"},     {"NY", "New York"},
    {"NC", "North Carolina"}, {"ND", "North Dakota"},   {"OH", "Ohio"},
    {"OK", "Oklahoma"},       {"OR", "Oregon"},         {"PA", "Pennsylvania"},
    {"RI", "Rhode Island"},   {"SC", "South Carolina"}, {"SD", "South Dakota"},
    {"TN", "Tennessee"},      {"TX", "Texas"},          {"UT", "Utah"},
    {"VT", "Vermont"},        {"VA", "Virginia"},       {"WA", "Washington"},
    {"WV", "West Virginia"},  {"WI", "Wisconsin"},      {"WY", "Wyoming"},
};

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string digits_and_points(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || c == '.') out += c;
  }
  return out;
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[U8_MAX_LENGTH];
  std::int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

bool values_match(std::string_view expected, std::string_view actual) {
  if (actual.empty() && !expected.empty()) return false;
  const std::string e = digits_and_points(expected);
  if (!e.empty()) {
    const std::string a = digits_and_points(actual);
    return contains(a, e) || contains(e, a);
  }
  const std::string lower_e = to_lower(expected);
  const std::string lower_a = to_lower(actual);
  return contains(lower_a, lower_e) || contains(lower_e, lower_a);
}

bool is_date_field(std::string_view label) {
  const std::string lower = to_lower(label);
  for (std::string_view marker : {"date of donation", "trip date", "date acquired", "date you got"}) {
    if (contains(lower, marker)) return true;
  }
  return false;
}

std::string sanitize_for_tt(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) continue;  // not a character at all: nothing to keep
    switch (c) {
      case 0x22: case 0x23: case 0x24: case 0x2B: case 0x7E:  // " # $ + ~
      case 0xA9: case 0xAE: case 0x2122:                      // © ® ™
      case 0x201C: case 0x201D:                               // curly double quotes
        continue;
      case 0xA2:  // ¢
        out += " cents";
        continue;
      case 0x2018: case 0x2019:
        out += '\'';
        continue;
      case 0x2013: case 0x2014:
        out += '-';
        continue;
      case 0x2026:
        out += "...";
        continue;
      case 0xD7:
        out += 'x';
        continue;
      default:
        break;
    }
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xC0 && c <= 0xFF)) append_utf8(out, c);
  }
  return out;
}

std::string prepare_select_value(const guide::Action& action) {
  const std::string value = action.value.value_or("");
  if (to_lower(action.field_label.value_or("")) != "state") return value;
  const std::string upper = to_upper(value);
  const std::string lower = to_lower(value);
  for (const UsState& state : kUsStates) {
    if (upper == state.code || lower == to_lower(state.name)) return std::string(state.name);
  }
  return value;
}

}  // namespace korvane::common
