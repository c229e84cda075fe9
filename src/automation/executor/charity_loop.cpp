#include "automation/executor/charity_loop.hpp"

#include <fmt/format.h>

#include <chrono>

#include "automation/executor/driver_calls.hpp"
#include "automation/executor/recognition.hpp"
#include "support/logging.hpp"

namespace korvane::executor {

namespace {

using namespace std::chrono_literals;

constexpr auto kBeforeAdvanceCheck = 750ms;
constexpr auto kAfterAdvanceRetry = 1250ms;
constexpr int kAdvanceRetries = 2;

// How the page-advance check ended.
struct Advance {
  enum class Kind {
    Moved,      // a heading read shows another screen
    Stuck,      // the screen still shows after the last retry
    Unchecked,  // the heading could not be read: nothing is known
    Ended,      // the run must end (a stop request, or the target quit)
  };
  Kind kind = Kind::Moved;
  std::string error;  // Unchecked: why the heading could not be read
};

// A click that did not take leaves the target on the same screen; press the screen's button
// again, at most twice. Only a heading that was read and shows another screen counts as moved
// on: a read that failed, for whatever reason, is no news of the screen.
Advance make_sure_page_advanced(driver::MacOSDriver& driver, const guide::Screen& screen) {
  if (screen.actions.empty() || screen.actions.back().type != guide::ActionType::Click) {
    return {};
  }
  const std::string& name = screen.screen_name;
  auto moved = [&]() -> std::optional<Advance> {
    auto heading = driver.get_screen_heading();
    if (!heading) {
      if (detail::run_must_end(driver)) return Advance{Advance::Kind::Ended, {}};
      return Advance{Advance::Kind::Unchecked, heading.error().message};
    }
    if (!heading_matches(*heading, name)) return Advance{};
    return std::nullopt;
  };
  detail::pause(driver, kBeforeAdvanceCheck);
  if (auto decided = moved()) return *decided;
  const std::vector<std::string> label{screen.actions.back().target.value_or(std::string())};
  for (int n = 1; n <= kAdvanceRetries; ++n) {
    log::warn(log::kExecutor, "Page didn't advance after click on '{}', retry {}/2", name, n);
    click_button(driver, label);
    detail::pause(driver, kAfterAdvanceRetry);
    if (auto decided = moved()) return *decided;
  }
  return {Advance::Kind::Stuck, {}};
}

// A screen whose button was not seen to take is completed after all: TurboTax shows `shown`.
void moved_on_after_all(const CharityContext& context, const CharityRun::Unchecked& unchecked,
                        std::string_view shown) {
  log::info(log::kExecutor, "'{}' moved on after all: TurboTax shows '{}'",
            context.charity.screens[unchecked.index].screen_name, shown);
  context.report(unchecked.index, ProgressStatus::Completed, std::nullopt, unchecked.concern);
}

// The expected screen shows. When it is the one after a screen whose button was not seen to
// take, that button did take: the screen is called completed after all, with whatever other
// concern it had.
void settle_unchecked(const CharityContext& context, CharityRun& run) {
  if (!run.unchecked) return;
  const CharityRun::Unchecked earlier = *run.unchecked;
  run.unchecked.reset();
  const auto& screens = context.charity.screens;
  if (earlier.index + 1 != run.screen_index) return;
  // A next screen with the same heading shows nothing of the button.
  if (heading_matches(screens[earlier.index].screen_name, screens[run.screen_index].screen_name)) {
    return;
  }
  moved_on_after_all(context, earlier, screens[run.screen_index].screen_name);
}

// The charity's last screen has no next screen to show that its button took: one more heading
// read does, when it shows another screen. A read that goes unanswered leaves the concern.
void settle_last_unchecked(driver::MacOSDriver& driver, const CharityContext& context,
                           CharityRun& run) {
  const auto& screens = context.charity.screens;
  if (!run.unchecked || run.unchecked->index + 1 != screens.size()) return;
  const CharityRun::Unchecked last = *run.unchecked;
  run.unchecked.reset();
  const auto heading = driver.get_screen_heading();
  if (!heading || heading->empty() || heading_matches(*heading, screens[last.index].screen_name)) {
    return;
  }
  moved_on_after_all(context, last, *heading);
}

}  // namespace

std::string target_quit_error(std::string_view charity_name, std::string_view screen_name) {
  return fmt::format("{} \u2014 it was on '{}' of '{}'", kTargetQuit, screen_name, charity_name);
}

void CharityContext::report(std::size_t screen_index, ProgressStatus status,
                            std::optional<std::string> message,
                            std::optional<std::string> concern) const {
  ProgressUpdate update{charity_index,
                        charity.charity_name,
                        screen_index,
                        charity.screens[screen_index].screen_name,
                        total_charities,
                        charity.screens.size(),
                        status,
                        std::move(message),
                        {}};
  if (record) record->note(update, concern);
  ledger.note(update, concern);
  emit_progress(app, update);
}

std::optional<std::string> CharityContext::passed_over(std::size_t screen_index,
                                                       std::string_view reason) const {
  if (is_optional_screen(charity.screens[screen_index].screen_name)) return std::nullopt;
  return std::string(reason);
}

Result<> execute_charity(driver::MacOSDriver& driver, const guide::Charity& charity,
                         std::size_t charity_index, std::size_t total_charities,
                         const std::atomic<bool>& cancel, std::shared_ptr<EventSink> app,
                         EntryLedger& ledger, EntryRecord* record) {
  const auto& screens = charity.screens;
  if (screens.empty()) return {};
  driver.set_stop_flag(&cancel);
  const CharityContext context{charity, charity_index, total_charities, std::move(app), ledger,
                               record};
  CharityRun run;

  // Ends the charity when the run must end: on a stop request at once; when the pasteboard
  // refused a write, with the screen it was on failed; when the target has quit, with the screen
  // it was on failed and the screens after it never reached.
  auto ended = [&]() -> std::optional<std::string> {
    if (cancel.load()) return std::string(kStoppedByUser);
    if (const auto& refused = driver.pasteboard_refused()) {
      // Nothing of the screen was typed, and nothing more is.
      context.report(run.screen_index, ProgressStatus::Failed, *refused);
      return *refused;
    }
    if (!driver.target_quit()) return std::nullopt;
    const std::size_t here = run.screen_index;
    std::string message = target_quit_error(charity.charity_name, screens[here].screen_name);
    log::error(log::kExecutor, "{}", message);
    context.report(here, ProgressStatus::Failed, message);
    for (std::size_t i = here + 1; i < screens.size(); ++i) {
      ledger.note_not_reached(charity_index, charity.charity_name, i, screens[i].screen_name);
    }
    return message;
  };

  // One pass is one attempt of the screen at run.screen_index.
  for (;;) {
    if (auto end = ended()) return fail(std::move(*end));
    const guide::Screen& screen = screens[run.screen_index];
    const std::string& name = screen.screen_name;
    context.report(run.screen_index, ProgressStatus::Starting, screen.notes);

    if (!wait_for_screen(driver, name, screens, kScreenWaitSeconds)) {
      if (auto end = ended()) return fail(std::move(*end));
      const auto heading = driver.get_screen_heading();
      // A read cut short by a stop or a quit is no heading: the loop's first check says why.
      if (!heading && detail::run_must_end(driver)) continue;
      if (!heading || !heading_matches(*heading, name)) {
        const ResyncOutcome outcome = resync_screen(driver, context, run, heading);
        switch (outcome.kind) {
          case ResyncOutcome::Kind::Restart:
            continue;
          case ResyncOutcome::Kind::JumpTo:
            run.screen_index = outcome.jump_to;
            run.race_index.reset();
            continue;
          case ResyncOutcome::Kind::SkipOptional:
            ++run.screen_index;
            run.race_index.reset();
            if (run.screen_index == screens.size()) return {};
            continue;
          case ResyncOutcome::Kind::Finish:
            return {};
          case ResyncOutcome::Kind::Fail:
            return fail(outcome.message);
          case ResyncOutcome::Kind::End:
            continue;  // the loop's first check says why
        }
      }
    }
    settle_unchecked(context, run);

    // Set when the screen goes on with values that may be missing.
    std::optional<std::string> concern;
    driver::ScreenFindings findings;
    std::optional<std::string> unchecked;  // why the button's effect could not be seen
    auto performed = driver.execute_screen(screen.actions, &findings);
    if (record) record->add_actions(charity_index, run.screen_index, screen, findings.performed);
    if (!performed) {
      if (auto end = ended()) return fail(std::move(*end));
      const std::string& error = performed.error().message;
      const auto heading = driver.get_screen_heading();
      if (!heading && detail::run_must_end(driver)) continue;
      // Why the target's state is unknown: it did not answer, during the screen or after it.
      const driver::DriverError* silent = performed.unanswered() ? &performed.error()
                                          : heading.unanswered() ? &heading.error()
                                                                 : nullptr;
      if (heading && heading_matches(*heading, name)) {
        // Still on the screen: some fields may be wrong, but the user can fix them later.
        log::warn(log::kExecutor, "Partial failure on '{}' (continuing): {}", name, error);
        concern = error;
        context.report(run.screen_index, ProgressStatus::Skipped,
                       fmt::format("Partial failure: {}", error), concern);
      } else if (findings.values_entered && performed.unanswered()) {
        // Every value went in and was checked; the target stopped answering at the button. That
        // is a press whose effect could not be seen, as after a page-advance check that could
        // not read: the next screen's wait, or the resynchronisation, finds out where it is.
        unchecked = silent->message;
      } else if (silent) {
        // The target did not answer for longer than a busy spell lasts: where it is and what the
        // screen holds are unknown, which is no race. The screen is taken up again; the wait
        // decides, and a target that stays silent fails it there.
        const std::string& why = silent->message;
        log::warn(log::kExecutor, "TurboTax did not answer on '{}' \u2014 taking it up again",
                  name);
        context.report(run.screen_index, ProgressStatus::Skipped,
                       fmt::format("Screen interrupted: {}", why), why);
        continue;
      } else if (run.race_index == run.screen_index) {
        std::string message =
            fmt::format("Action failed on '{}' after race-retry: {} ", name, error);
        context.report(run.screen_index, ProgressStatus::Failed, message);
        return fail(std::move(message));
      } else {
        const std::string shown = heading ? *heading : std::string();
        log::warn(log::kExecutor,
                  "Screen raced past us on '{}' \u2014 now on '{}'. Retrying outer loop to resync.",
                  name, shown);
        // Values typed but never checked are not known to be wrong: say what is known.
        const std::string reason = findings.values_typed_but_screen_gone
                                       ? std::string(kMovedOnBeforeVerifiedReason)
                                       : error;
        context.report(run.screen_index, ProgressStatus::Skipped,
                       fmt::format("Screen raced past: {}", error), reason);
        run.race_index = run.screen_index;
        continue;
      }
    }

    const Advance advance = unchecked ? Advance{Advance::Kind::Unchecked, *unchecked}
                                      : make_sure_page_advanced(driver, screen);
    if (advance.kind == Advance::Kind::Ended) continue;  // the loop's first check says why
    // A target that quit before the screen was seen to go leaves its values unknown.
    if (driver.target_quit()) {
      if (auto end = ended()) return fail(std::move(*end));
    }
    if (advance.kind == Advance::Kind::Unchecked) {
      // The button was pressed, but whether it took is unknown: the screen is not called
      // completed, and the user is sent to it.
      log::warn(log::kExecutor, "Could not check that '{}' moved on: {}", name, advance.error);
      context.report(run.screen_index, ProgressStatus::Skipped,
                     fmt::format("Not checked: {}", advance.error),
                     std::string(kNotCheckedReason));
      run.unchecked = CharityRun::Unchecked{run.screen_index, concern};
    } else {
      // Stuck on a later screen is noticed by the next wait; stuck on the charity's last screen
      // is noticed by nothing, and what was typed there may never have been saved.
      if (advance.kind == Advance::Kind::Stuck && !concern &&
          run.screen_index + 1 == screens.size()) {
        concern = std::string(kButtonDidNotTakeReason);
      }
      context.report(run.screen_index, ProgressStatus::Completed, std::nullopt, concern);
    }
    run.last_completed_name = name;
    ++run.completed_count;
    ++run.screen_index;
    run.race_index.reset();
    if (run.screen_index == screens.size()) {
      settle_last_unchecked(driver, context, run);
      return {};
    }
  }
}

}  // namespace korvane::executor
