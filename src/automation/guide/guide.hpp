#pragma once
// The automation guide: the charities to enter and, per charity, the target's screens to pass and
// the actions to perform on each. Plain values, read once and never changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace korvane::guide {

enum class ActionType { Type, Click, Select, Check, Uncheck, Radio };

// "type", "click", ... as written in the document.
std::string_view json_name(ActionType type);
// "Type", "Click", ... as written in log lines.
std::string_view display_name(ActionType type);
// The kind whose JSON name is `name`, compared exactly (no case folding, no trimming).
std::optional<ActionType> action_type_from_json_name(std::string_view name);

struct Action {
  ActionType type = ActionType::Type;
  std::optional<std::string> field_label;
  std::optional<std::string> value;
  std::optional<std::string> target;
};

struct Screen {
  std::string screen_name;
  std::vector<Action> actions;
  std::optional<std::string> notes;
};

struct Charity {
  std::string charity_name;
  std::optional<std::string> charity_id;
  std::vector<Screen> screens;
};

struct Guide {
  std::string version;
  std::uint32_t year = 0;
  std::string generated_at;
  std::uint64_t total_charities = 0;
  std::uint64_t total_screens = 0;
  double total_value = 0;
  std::vector<Charity> charities;
};

// Strict reader. The error is the description of the first problem followed by
// " at line L column C".
Result<Guide> read_guide(std::string_view json);

// Compact JSON with the keys in declaration order and absent optionals as null.
std::string write_guide(const Guide& guide);

}  // namespace korvane::guide
