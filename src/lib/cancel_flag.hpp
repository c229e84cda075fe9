#pragma once
#include <atomic>

namespace korvane::lib {

// Process-wide stop request: cleared by run_automation before a run, set by stop_automation,
// read by the engine at its check points. Never cleared at the end of a run.
extern std::atomic<bool> CANCEL_FLAG;

}  // namespace korvane::lib
