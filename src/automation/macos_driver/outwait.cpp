#include "automation/macos_driver/outwait.hpp"

#include <string>

namespace korvane::driver {

bool is_not_responding(std::string_view error) {
  return error.find(kNotRespondingError) != std::string_view::npos;
}

bool Outwait::finish_slice(std::chrono::steady_clock::time_point slice_start) const {
  return platform::sleep_unless(*clock_, kMessagingTimeout - (clock_->now() - slice_start),
                                [this] { return stop_ && stop_(); });
}

Result<> Outwait::ask(const std::function<bool()>& answered) const {
  const auto start = clock_ ? clock_->now() : std::chrono::steady_clock::time_point{};
  for (;;) {
    // Nothing is asked once the run must stop: each request could cost a whole timeout.
    if (stop_ && stop_()) return fail(std::string(kReadStoppedError));
    const auto slice_start = clock_ ? clock_->now() : start;
    if (answered()) return {};
    // A target that has gone answers nothing ever again; one that quit mid-request looks busy.
    if (quit_ && quit_()) return fail(std::string(kTargetGoneError));
    if (!clock_) return fail(std::string(kNotRespondingError));
    // An answer of CannotComplete that came before the timeout was no wait at all: asking again
    // at once would only spin.
    if (!finish_slice(slice_start)) return fail(std::string(kReadStoppedError));
    if (clock_->now() - start > patience_) return fail(std::string(kNotRespondingError));
  }
}

}  // namespace korvane::driver
