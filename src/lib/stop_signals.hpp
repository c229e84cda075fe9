#pragma once
// Stop requests that arrive as signals. The handlers only store to lock-free atomics, write a
// fixed text, and for a second interrupt restore the default action and raise the signal again:
// all a signal handler may do.
#include <csignal>

namespace korvane::lib {

// What `stop_automation` in another process sends to the process whose run holds the run lock.
inline constexpr int kStopRequestSignal = SIGUSR1;

// Every front end: kStopRequestSignal sets CANCEL_FLAG, as the window's Stop does.
void handle_stop_requests();

// The headless front end: SIGINT or SIGTERM during a run sets CANCEL_FLAG (and says so on standard
// error), so the run ends at its next check and its answer is still printed; a second one, or one
// while no run is going on, ends the process at once by the signal's default action.
void handle_interrupts();

}  // namespace korvane::lib
