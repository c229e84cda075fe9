#include <fmt/format.h>

#include "automation/executor/executor.hpp"
#include "automation/executor/pasteboard_keeper.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "automation/macos_driver/web_content.hpp"
#include "support/logging.hpp"

namespace korvane::executor {

namespace {

// The guide positions to enter, in order: the selection as given, or every charity.
std::vector<std::size_t> charities_to_enter(
    const guide::Guide& guide, const std::optional<std::vector<std::uint64_t>>& selection) {
  std::vector<std::size_t> order;
  if (selection) {
    order.assign(selection->begin(), selection->end());
  } else {
    for (std::size_t c = 0; c < guide.charities.size(); ++c) order.push_back(c);
  }
  return order;
}

ExecutionResult not_begun(std::string error, std::optional<std::string> bundle = std::nullopt) {
  return ExecutionResult{0, 0, 0, std::move(error), std::move(bundle), {}, {}, {}};
}

ExecutionResult sum_up(std::size_t succeeded, std::size_t failed, std::size_t total,
                       std::optional<std::string> error, std::optional<std::string> bundle,
                       const EntryLedger& ledger, const EntryRecord& record) {
  return ExecutionResult{succeeded,
                         failed,
                         total,
                         std::move(error),
                         std::move(bundle),
                         ledger.screens_not_entered(),
                         record.charities_entered(),
                         record.actions()};
}

}  // namespace

ExecutionResult execute_guide(const guide::Guide& guide,
                              const std::optional<std::vector<std::uint64_t>>& selection,
                              const std::atomic<bool>& cancel, std::shared_ptr<EventSink> app,
                              platform::Platform& platform,
                              const CharityEnteredHook& on_entered) {
  // The run command checks this first; refusing here too keeps a bad position from ever
  // reaching the target.
  if (auto problem = check_selection(guide, selection)) return not_begun(std::move(*problem));

  driver::MacOSDriver driver(platform);
  driver.set_stop_flag(&cancel);
  if (auto connected = driver.connect(); !connected) {
    // Connect waits for a busy target, and a stop meanwhile ends that wait.
    return not_begun(cancel.load() ? std::string(kStoppedByUser) : connected.error().message);
  }
  const driver::WebContentAccess web_content(driver);
  // A target that quit meanwhile is told as a quit by the first charity's first check.
  if (auto activated = driver.activate(); !activated && !driver.target_quit()) {
    const std::string& error = activated.error().message;
    auto bundle = capture_failure_bundle(
        driver, error, "Failed to activate TurboTax window before starting automation.");
    return not_begun(error, std::move(bundle));
  }

  PasteboardKeeper pasteboard(platform.pasteboard, platform.paths);
  driver.set_pasteboard_hooks(
      {[&pasteboard](std::string_view text) { return pasteboard.before_write(text); },
       [&pasteboard] { pasteboard.after_write(); }});
  const std::vector<std::size_t> order = charities_to_enter(guide, selection);
  const std::size_t total = order.size();
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  EntryLedger ledger;
  EntryRecord record;
  for (std::size_t p = 0; p < total; ++p) {
    const guide::Charity& charity = guide.charities[order[p]];
    if (cancel.load()) {
      const std::string context = fmt::format(
          "Automation stopped by user between charities.\nCharity index: {} of {}\n"
          "Last charity: {}\nSucceeded so far: {}",
          p, total, charity.charity_name, succeeded);
      const std::string error(kStoppedByUser);
      auto bundle = capture_failure_bundle(driver, error, context);
      return sum_up(succeeded, failed, total, error, std::move(bundle), ledger, record);
    }
    record.begin_charity(p, order[p], charity);
    auto entered = execute_charity(driver, charity, p, total, cancel, app, ledger, &record);
    if (entered) {
      ++succeeded;
      if (record.finish_charity(p, ledger.screens_not_entered(), platform.clock.wall_now()) &&
          on_entered) {
        on_entered(record.charities_entered().back());
      }
      continue;
    }
    ++failed;
    if (driver.target_quit()) {
      // Nothing of the charities after this one was entered.
      for (std::size_t q = p + 1; q < total; ++q) {
        const guide::Charity& later = guide.charities[order[q]];
        for (std::size_t s = 0; s < later.screens.size(); ++s) {
          ledger.note_not_reached(q, later.charity_name, s, later.screens[s].screen_name);
        }
      }
    }
    const std::string context =
        fmt::format("Failure in charity {} of {} ({}).\nSucceeded before failure: {}\nFailed: {}",
                    p + 1, total, charity.charity_name, succeeded, failed);
    auto bundle = capture_failure_bundle(driver, entered.error(), context);
    return sum_up(succeeded, failed, total, entered.error(), std::move(bundle), ledger, record);
  }
  return sum_up(succeeded, 0, total, std::nullopt, std::nullopt, ledger, record);
}

}  // namespace korvane::executor
