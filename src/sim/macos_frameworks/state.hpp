#pragma once
// What the stand-in's functions read of the settings the tests make through Binding.
#include <string>

#include "sim/macos_frameworks/hooks.hpp"

namespace korvane::sim::frameworks {

World* bound_world();
AnswerFilter answer_filter();
EventFaults event_faults();
std::string executable_path();

}  // namespace korvane::sim::frameworks
