#include "automation/macos_driver/outwait.hpp"

namespace korvane::driver {

std::string_view message_of(Unanswered cause) {
  switch (cause) {
    case Unanswered::Busy:
      return kNotRespondingError;
    case Unanswered::Stopped:
      return kReadStoppedError;
    case Unanswered::Gone:
      return kTargetGoneError;
    case Unanswered::Refused:
      return kRefusedError;
  }
  return kNotRespondingError;
}

bool Outwait::wait(std::chrono::nanoseconds duration) const {
  return platform::sleep_unless(*clock_, duration, [this] { return stop_ && stop_(); });
}

DriverResult<> Outwait::ask(const std::function<bool()>& answered) const {
  const auto start = clock_ ? clock_->now() : std::chrono::steady_clock::time_point{};
  int refusals = 0;
  for (;;) {
    // Nothing is asked once the run must stop: each request could cost a whole timeout.
    if (stop_ && stop_()) return fail(Unanswered::Stopped);
    const auto slice_start = clock_ ? clock_->now() : start;
    if (answered()) return {};
    // A target that has gone answers nothing ever again; one that quit mid-request looks busy.
    if (quit_ && quit_()) return fail(Unanswered::Gone);
    if (!clock_) return fail(Unanswered::Busy);
    if (clock_->now() - slice_start < kAnsweredAtOnce) {
      // Refused at once: not a busy target, so asking again soon costs nothing and a target that
      // keeps refusing is not waited for as if it were busy.
      if (++refusals > kRefusalRetries) return fail(Unanswered::Refused);
      if (!wait(kRefusalPause)) return fail(Unanswered::Stopped);
      continue;
    }
    if (clock_->now() - start > patience_) return fail(Unanswered::Busy);
  }
}

}  // namespace korvane::driver
