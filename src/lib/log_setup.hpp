#pragma once
#include "platform/paths.hpp"

namespace korvane::lib {

// Opens "korvane.log" in the platform's log directory (emptied, 0666 before the umask, closed on
// exec) and routes every target to it at level info; when that is not possible, falls back to a
// standard error logger configured from SPDLOG_LEVEL. Call once, before anything logs.
void setup_logging(platform::Paths& paths);

}  // namespace korvane::lib
