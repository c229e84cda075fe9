#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "automation/executor/charity_loop.hpp"
#include "automation/executor/driver_calls.hpp"
#include "automation/executor/recognition.hpp"
#include "support/logging.hpp"

namespace korvane::executor {

namespace {

using namespace std::chrono_literals;

constexpr auto kAfterContinue = 1500ms;
constexpr auto kSkipAheadGrace = 3s;
constexpr auto kAfterRecovery = 750ms;

}  // namespace

ResyncOutcome resync_screen(driver::MacOSDriver& driver, const CharityContext& context,
                            CharityRun& run, const driver::DriverResult<std::string>& first_heading) {
  const auto& screens = context.charity.screens;
  const std::size_t index = run.screen_index;
  const std::string& expected = screens[index].screen_name;
  // A heading that could not be read is the empty heading, which matches nothing; why it could
  // not be read is kept: it allows no conclusion about the screen, and it is stage F's message.
  std::string heading;
  std::optional<driver::DriverError> unread;
  auto take = [&](const driver::DriverResult<std::string>& read) {
    heading = read ? *read : std::string();
    unread.reset();
    if (!read) unread = read.error();
  };
  take(first_heading);
  // Reads the heading again; false when the read was cut short because the run must end.
  auto read_again = [&] {
    auto read = driver.get_screen_heading();
    if (!read && detail::run_must_end(driver)) return false;
    take(read);
    return true;
  };

  // Nothing can be decided on a heading that was not read: it is asked once more.
  if (unread) {
    if (!read_again()) return ResyncOutcome::end();
    if (heading_matches(heading, expected)) return ResyncOutcome::restart();
  }

  // A. The last click did not take: the target still shows the screen completed last.
  if (run.last_completed_name && !heading.empty() && index != 0 &&
      heading_matches(heading, *run.last_completed_name)) {
    log::warn(log::kExecutor,
              "TT still on previous screen '{}' \u2014 retrying Continue before skip-ahead",
              *run.last_completed_name);
    click_button(driver, {"Continue", "Done"});
    detail::pause(driver, kAfterContinue);
    if (wait_for_screen(driver, expected, screens, kScreenWaitSeconds)) {
      log::info(log::kExecutor, "Recovered \u2014 TT advanced to '{}'", expected);
      return ResyncOutcome::restart();
    }
    if (detail::run_must_end(driver)) return ResyncOutcome::end();
    if (!read_again()) return ResyncOutcome::end();
    log::warn(log::kExecutor,
              "Stuck-on-previous retry didn't recover \u2014 heading now '{}', falling through "
              "to skip-ahead",
              heading);
    if (heading_matches(heading, expected)) return ResyncOutcome::restart();
  }

  // B. The target shows a later screen of the guide: the nearest one is taken.
  for (std::size_t k = index + 1; k < screens.size(); ++k) {
    if (!heading_matches(heading, screens[k].screen_name)) continue;
    const std::string& later = screens[k].screen_name;
    log::info(log::kExecutor, "Skip-ahead candidate: '{}' \u2192 '{}', waiting 3s for '{}'",
              heading, later, expected);
    // The expected screen may only be slow; give it a last chance before passing it over.
    detail::pause(driver, kSkipAheadGrace);
    if (detail::run_must_end(driver)) return ResyncOutcome::end();
    auto read = driver.get_screen_heading();
    if (!read && detail::run_must_end(driver)) return ResyncOutcome::end();
    // A read that went unanswered shows no expected screen: the later one was seen.
    const std::string second = read ? *read : std::string();
    log::info(log::kExecutor, "Skip-ahead: after 3s wait, heading='{}', expected='{}'", second,
              expected);
    if (heading_matches(second, expected)) {
      log::info(log::kExecutor,
                "Skip-ahead averted \u2014 expected screen '{}' appeared after extended wait",
                expected);
      return ResyncOutcome::restart();
    }
    log::warn(log::kExecutor, "Skip-ahead: committing skip of screens {}..{} ('{}'\u2192'{}')",
              index, k, expected, later);
    for (std::size_t i = index; i < k; ++i) {
      context.report(i, ProgressStatus::Skipped, std::nullopt,
                     context.passed_over(i, kPassedOverReason));
      run.skipped_indices.push_back(i);
    }
    return ResyncOutcome::jump(k);
  }

  // C. A screen passed over earlier shows after all: perform it, most recent skip first.
  auto skipped =
      std::find_if(run.skipped_indices.rbegin(), run.skipped_indices.rend(),
                   [&](std::size_t s) { return heading_matches(heading, screens[s].screen_name); });
  if (skipped != run.skipped_indices.rend()) {
    const std::size_t s = *skipped;
    const std::string& name = screens[s].screen_name;
    log::info(log::kExecutor, "Recovering previously-skipped screen at guide index {}: '{}'", s,
              name);
    context.report(s, ProgressStatus::Starting);
    driver::ScreenFindings findings;
    auto performed = driver.execute_screen(screens[s].actions, &findings);
    if (context.record) {
      context.record->add_actions(context.charity_index, s, screens[s], findings.performed);
    }
    if (performed) {
      context.report(s, ProgressStatus::Completed);
      run.skipped_indices.erase(std::next(skipped).base());
      detail::pause(driver, kAfterRecovery);
      return ResyncOutcome::restart();
    } else {
      if (detail::run_must_end(driver)) return ResyncOutcome::end();
      log::warn(log::kExecutor, "Recovery of skipped screen '{}' failed: {}", name,
                performed.error().message);
      // A target that did not answer shows no screen any more: what it shows is unknown.
      if (performed.unanswered()) {
        heading.clear();
        unread = performed.error();
      }
    }
  }

  // D. The target may leave this screen out, when a heading read shows that it did.
  if (!unread && is_optional_screen(expected)) {
    log::info(log::kExecutor, "Skipping optional screen: '{}'", expected);
    context.report(index, ProgressStatus::Skipped);
    return ResyncOutcome::skip_optional();
  }

  // E. The target has closed the charity's entry; only believed once a screen went through.
  if (run.completed_count > 0 && is_done_heading(heading)) {
    for (std::size_t i = index; i < screens.size(); ++i) {
      context.report(i, ProgressStatus::Skipped, std::nullopt,
                     context.passed_over(i, kCharityClosedReason));
    }
    return ResyncOutcome::finish();
  }

  // F. Somewhere the guide does not know, or nowhere known at all: a target that never answered
  // is not on some other screen.
  std::string message =
      unread
          ? fmt::format("{} \u2014 waiting for '{}'", unread->message, expected)
          : fmt::format(
                "TurboTax is on '{}' but expected '{}'. Make sure you're on the 'Let's enter "
                "your charities one at a time' screen with no existing entries before starting. ",
                heading, expected);
  context.report(index, ProgressStatus::Failed, message);
  return ResyncOutcome::fail(std::move(message));
}

}  // namespace korvane::executor
