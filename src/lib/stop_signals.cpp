#include "lib/stop_signals.hpp"

#include <unistd.h>

#include <atomic>

#include "lib/automation_runner.hpp"
#include "lib/cancel_flag.hpp"

namespace korvane::lib {
namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "signal handlers store to atomic booleans");

std::atomic<bool> interrupted{false};
// Read by the handler; bound before the handler is installed so that it never runs the static's
// initialisation.
AutomationRunner* runner = nullptr;

void on_stop_request(int) { CANCEL_FLAG.store(true); }

void on_interrupt(int signal) {
  if (runner->running() && !interrupted.exchange(true)) {
    CANCEL_FLAG.store(true);
    // The person at the terminal learns why the process goes on, and how to end it now.
    static constexpr char kNotice[] =
        "Stopping the automation run at its next check; signal again to end at once\n";
    (void)!::write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
    return;
  }
  // The signal is blocked while its handler runs: raised again, it takes its default action as
  // soon as the handler returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void handle_stop_requests() { install(kStopRequestSignal, on_stop_request); }

void handle_interrupts() {
  runner = &automation_runner();
  install(SIGINT, on_interrupt);
  install(SIGTERM, on_interrupt);
}

}  // namespace korvane::lib
