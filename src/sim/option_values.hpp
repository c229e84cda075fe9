#pragma once
// The values that the simulated desktop's programs take on their command lines: seconds, screen
// positions, frames and busy spells, read strictly (the whole text, nothing negative or infinite).
#include <cstddef>
#include <string>
#include <utility>

#include "platform/ax_types.hpp"
#include "sim/definitions.hpp"
#include "support/result.hpp"

namespace korvane::sim {

// "1.5": a number of seconds, at least 0.
Result<double> parse_seconds(const std::string& text);
// "3": a screen position or a count.
Result<std::size_t> parse_index(const std::string& text);
// "X,Y,WIDTH,HEIGHT", top-left screen coordinates; width and height at least 0.
Result<platform::Rect> parse_frame(const std::string& text);
// "N:VALUE": a screen position and the rest, unread.
Result<std::pair<std::size_t, std::string>> split_pair(const std::string& text);
// "AFTER:SECONDS"
Result<BusySpell> parse_spell(const std::string& text);

Duration seconds(double s);

}  // namespace korvane::sim
