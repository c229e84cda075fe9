#pragma once
// Outwaiting a target that is too busy to answer, and the driver's failures.
//
// An application that recalculates, saves or loads its next page on its main thread answers no
// accessibility request meanwhile: each request waits out our messaging timeout (one second, so
// that Stop stays quick) and fails with CannotComplete. That failure is no answer about the
// screen, only about time. A request that got none is asked again, one timeout at a time, until
// the target answers or about the system's own default wait has passed; between the slices a
// stop request, or a target that has quit, ends the wait at once.
//
// A CannotComplete that comes back at once is no timeout: the target refused this one request
// (a process that is going away, an element being rebuilt). It is asked again a few times after
// a short pause; one that keeps being refused is no busy target, and says so at once.
//
// What could not be answered fails with an Unanswered cause beside the message, so that callers
// tell causes apart without reading texts, and cannot take such a failure for a value.
#include <chrono>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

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

// A request that came back sooner than this share of the timeout was answered at once.
inline constexpr auto kAnsweredAtOnce = kMessagingTimeout * 9 / 10;
// How often, and how far apart, a request refused at once is asked again.
inline constexpr int kRefusalRetries = 2;
inline constexpr std::chrono::milliseconds kRefusalPause{250};

// Why a request got no answer.
enum class Unanswered {
  Busy,     // no answer within the patience a busy spell is given
  Stopped,  // the run's stop request ended the wait
  Gone,     // the target's process has ended
  Refused,  // answered CannotComplete at once, each time it was asked
};

inline constexpr std::string_view kNotRespondingError =
    "TurboTax is not responding: it did not answer an accessibility request in time";
inline constexpr std::string_view kReadStoppedError = "Reading the screen was stopped";
inline constexpr std::string_view kTargetGoneError = "TurboTax has quit";
inline constexpr std::string_view kRefusedError =
    "TurboTax could not complete an accessibility request (error -25204)";

// The message of each cause.
std::string_view message_of(Unanswered cause);

// A failure of the driver: its message, which is what reaches the page, and, when the target
// gave no answer, why. Without a cause the target did answer (an element not found, a press it
// rejected, a tool that failed).
struct DriverError {
  DriverError(std::string text, std::optional<Unanswered> cause = std::nullopt)
      : message(std::move(text)), unanswered(cause) {}
  explicit DriverError(Unanswered cause) : message(message_of(cause)), unanswered(cause) {}

  std::string message;
  std::optional<Unanswered> unanswered;

  bool is(Unanswered cause) const { return unanswered == cause; }
  friend bool operator==(const DriverError&, const DriverError&) = default;
};

// The message, as a log line or a test's report shows it.
inline std::ostream& operator<<(std::ostream& out, const DriverError& error) {
  return out << error.message;
}

// What a driver operation answers. Unlike a plain Result it has no value_or: a request that went
// unanswered is no empty heading, no absent element and no success, and each caller says what it
// does without the value.
template <class T = void>
class DriverResult : public tl::expected<T, DriverError> {
  using Base = tl::expected<T, DriverError>;

 public:
  using Base::Base;
  DriverResult(Base base) : Base(std::move(base)) {}

  template <class U>
  T value_or(U&&) const& = delete;
  template <class U>
  T value_or(U&&) && = delete;

  // The cause, when the target gave no answer.
  std::optional<Unanswered> unanswered() const {
    return this->has_value() ? std::nullopt : this->error().unanswered;
  }
};

using korvane::fail;
inline tl::unexpected<DriverError> fail(DriverError error) {
  return tl::unexpected<DriverError>(std::move(error));
}
inline tl::unexpected<DriverError> fail(Unanswered cause) { return fail(DriverError(cause)); }

class Outwait {
 public:
  // Asks once: a request without an answer fails at once as not responding.
  Outwait() = default;
  // `stop` and `quit` are looked at between the slices; either may be empty.
  Outwait(platform::Clock& clock, std::function<bool()> stop, std::function<bool()> quit,
          std::chrono::nanoseconds patience = kBusyPatience)
      : clock_(&clock), stop_(std::move(stop)), quit_(std::move(quit)), patience_(patience) {}

  // Makes the request through `answered`, which says whether the target answered it, as often
  // as needed. Fails with the cause.
  DriverResult<> ask(const std::function<bool()>& answered) const;

 private:
  // Waits, a quarter second at a time; false when a stop came meanwhile.
  bool wait(std::chrono::nanoseconds duration) const;

  platform::Clock* clock_ = nullptr;
  std::function<bool()> stop_;
  std::function<bool()> quit_;
  std::chrono::nanoseconds patience_{0};
};

}  // namespace korvane::driver
