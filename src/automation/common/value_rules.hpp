#pragma once
// Pure text rules for values: how a guide value is prepared before it is typed or chosen, and
// whether what a field shows afterwards holds it. No state, no failure; nothing is trimmed.
#include <string>
#include <string_view>

#include "automation/guide/guide.hpp"

namespace korvane::common {

// True when `actual` (what the target shows) is taken to hold `expected`. With digits in
// `expected`, only digits and full stops count and containment either way suffices; without,
// a case-insensitive containment either way.
bool values_match(std::string_view expected, std::string_view actual);

// True for the labels of date fields, whose slashes are not typed.
bool is_date_field(std::string_view label);

// Drops or replaces the characters the target's fields refuse or mangle.
std::string sanitize_for_tt(std::string_view text);

// The option text to choose for a Select action: state codes and names in any case become the
// state's name when the field is labelled "state"; anything else as given.
std::string prepare_select_value(const guide::Action& action);

struct UsState {
  std::string_view code;
  std::string_view name;
};
// The 50 states and the District of Columbia.
extern const UsState kUsStates[51];

}  // namespace korvane::common
