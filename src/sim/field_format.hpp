#pragma once
// How a simulated text field rewrites its text when it commits: money as "1,250.00", dates
// typed as eight digits as "01/15/2025"; anything unreadable stays as typed.
#include <string>

#include "sim/definitions.hpp"

namespace korvane::sim {

std::string formatted(FieldFormat format, const std::string& text);

}  // namespace korvane::sim
