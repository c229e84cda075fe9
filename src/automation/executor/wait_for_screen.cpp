#include <chrono>
#include <cstdint>
#include <string>

#include "automation/common/unicode_case.hpp"
#include "automation/executor/driver_calls.hpp"
#include "automation/executor/recognition.hpp"
#include "support/logging.hpp"

namespace korvane::executor {

namespace {

using namespace std::chrono_literals;

constexpr auto kPollPause = 500ms;
constexpr auto kBeforeInterstitial = 500ms;
constexpr auto kAfterInterstitial = 750ms;

// Position of the first guide screen whose name matches an interstitial heading, if the heading
// is one at all.
std::optional<std::size_t> interstitial_screen(std::string_view heading,
                                               const std::vector<guide::Screen>& screens) {
  if (common::to_lower(heading).find("average trading price") == std::string::npos) return {};
  for (std::size_t j = 0; j < screens.size(); ++j) {
    if (heading_matches(heading, screens[j].screen_name)) return j;
  }
  return {};
}

}  // namespace

bool wait_for_screen(driver::MacOSDriver& driver, std::string_view expected,
                     const std::vector<guide::Screen>& screens, double timeout_seconds) {
  auto& clock = driver.platform().clock;
  const auto start = clock.now();
  auto elapsed = [&] { return std::chrono::duration<double>(clock.now() - start).count(); };
  std::uint32_t polls = 0;
  std::string last_logged;

  log::info(log::kExecutor, "wait_for_screen: waiting up to {:.1f}s for '{}'", timeout_seconds,
            expected);
  for (;;) {
    if (!(timeout_seconds > elapsed())) {
      log::warn(log::kExecutor,
                "wait_for_screen: TIMEOUT after {:.1f}s ({} polls) waiting for '{}'", elapsed(),
                polls, expected);
      return false;
    }
    if (driver.stop_requested()) return false;
    ++polls;
    auto read = driver.get_screen_heading();
    if (!read) {
      // A read cut short by a stop or by the target's end ends the wait at once; one the target
      // did not answer has already waited its time.
      if (detail::run_must_end(driver)) return false;
      detail::pause(driver, kPollPause);
      continue;
    }
    const std::string& heading = *read;
    if (!heading.empty() && heading_matches(heading, expected)) {
      log::info(log::kExecutor, "wait_for_screen: MATCHED '{}' after {:.1f}s ({} polls)", heading,
                elapsed(), polls);
      return true;
    }
    if (heading != last_logged) {
      log::info(log::kExecutor, "wait_for_screen: at {:.1f}s heading='{}', waiting for='{}'",
                elapsed(), heading, expected);
      last_logged = heading;
    }
    if (auto j = interstitial_screen(heading, screens)) {
      log::info(log::kExecutor, "wait_for_screen: handling interstitial '{}' (guide screen {})",
                heading, *j);
      detail::pause(driver, kBeforeInterstitial);
      // The next poll decides whether the interstitial went away; its own outcome does not.
      (void)driver.execute_screen(screens[*j].actions);
      detail::pause(driver, kAfterInterstitial);
      continue;
    }
    detail::pause(driver, kPollPause);
  }
}

}  // namespace korvane::executor
