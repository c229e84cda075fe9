#include "automation/guide/guide.hpp"

#include <array>

namespace korvane::guide {
namespace {

struct Names {
  ActionType type;
  std::string_view json;
  std::string_view display;
};

constexpr std::array<Names, 6> kNames{{
    {ActionType::Type, "type", "Type"},
    {ActionType::Click, "click", "Click"},
    {ActionType::Select, "select", "Select"},
    {ActionType::Check, "check", "Check"},
    {ActionType::Uncheck, "uncheck", "Uncheck"},
    {ActionType::Radio, "radio", "Radio"},
}};

const Names& names_of(ActionType type) {
  for (const Names& n : kNames) {
    if (n.type == type) return n;
  }
  return kNames.front();  // every enumerator is in the table
}

}  // namespace

std::string_view json_name(ActionType type) { return names_of(type).json; }

std::string_view display_name(ActionType type) { return names_of(type).display; }

std::optional<ActionType> action_type_from_json_name(std::string_view name) {
  for (const Names& n : kNames) {
    if (n.json == name) return n.type;
  }
  return std::nullopt;
}

}  // namespace korvane::guide
