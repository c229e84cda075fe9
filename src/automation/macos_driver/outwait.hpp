#pragma once
// Outwaiting a target that is too busy to answer. An application that recalculates, saves or
// loads its next page on its main thread answers no accessibility request meanwhile: each request
// waits out our messaging timeout (one second, so that Stop stays quick) and fails with
// CannotComplete. That failure is no answer about the screen, only about time. A request that got
// none is asked again, one timeout at a time, until the target answers or about the system's own
// default wait has passed; between the slices a stop request, or a target that has quit, ends the
// wait at once. What could not be answered fails with a message that says why, so that callers
// keep the cause: not responding, stopped, or quit.
#include <chrono>
#include <functional>
#include <string_view>

#include "platform/clock.hpp"
#include "support/result.hpp"

namespace korvane::driver {

// The messaging timeout the driver sets for every accessibility request of the process.
inline constexpr std::chrono::milliseconds kMessagingTimeout{1000};
inline constexpr float kMessagingTimeoutSeconds =
    std::chrono::duration<float>(kMessagingTimeout).count();

// How long one request is asked again while the target does not answer: the default the system
// itself waits (about six seconds), so that a busy spell it would have sat out is sat out here.
inline constexpr std::chrono::seconds kBusyPatience{6};

// Why a request got no answer.
inline constexpr std::string_view kNotRespondingError =
    "TurboTax is not responding: it did not answer an accessibility request in time";
inline constexpr std::string_view kReadStoppedError = "Reading the screen was stopped";
inline constexpr std::string_view kTargetGoneError = "TurboTax has quit";

// Whether `error` is the failure of a request the target never answered because it was busy.
bool is_not_responding(std::string_view error);

class Outwait {
 public:
  // Asks once: a request without an answer fails at once as not responding.
  Outwait() = default;
  // `stop` and `quit` are looked at between the slices; either may be empty.
  Outwait(platform::Clock& clock, std::function<bool()> stop, std::function<bool()> quit,
          std::chrono::nanoseconds patience = kBusyPatience)
      : clock_(&clock), stop_(std::move(stop)), quit_(std::move(quit)), patience_(patience) {}

  // Makes the request through `answered`, which says whether the target answered it, as often
  // as needed. Fails with kTargetGoneError, kReadStoppedError or kNotRespondingError.
  Result<> ask(const std::function<bool()>& answered) const;

 private:
  // Waits out the rest of a slice that ended early (an immediate CannotComplete), a quarter
  // second at a time; false when a stop came meanwhile.
  bool finish_slice(std::chrono::steady_clock::time_point slice_start) const;

  platform::Clock* clock_ = nullptr;
  std::function<bool()> stop_;
  std::function<bool()> quit_;
  std::chrono::nanoseconds patience_{0};
};

}  // namespace korvane::driver
