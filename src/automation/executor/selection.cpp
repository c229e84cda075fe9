#include <fmt/format.h>

#include "automation/executor/executor.hpp"

namespace korvane::executor {

std::optional<std::string> check_selection(
    const guide::Guide& guide, const std::optional<std::vector<std::uint64_t>>& selection) {
  if (!selection) return std::nullopt;
  const std::size_t count = guide.charities.size();
  for (std::uint64_t position : *selection) {
    if (position >= count) {
      return fmt::format("Selected charity {} is not in the guide (it has {} charities)", position,
                         count);
    }
  }
  return std::nullopt;
}

}  // namespace korvane::executor
