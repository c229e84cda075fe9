#pragma once
// At start-up of either front end: gives the user back the pasteboard that a run ended by force
// (kill -9, a second signal, a crash) left saved, when that run's last value is still there.
#include "platform/platform.hpp"

namespace korvane::lib {

// Does nothing when no run left its saved contents, or while a run of another process goes on
// (the file is then that run's own). Logs what it did; never fails the start.
void recover_pasteboard_at_start(platform::Platform& platform);

}  // namespace korvane::lib
