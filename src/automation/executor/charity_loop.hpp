#pragma once
// Entering one charity screen by screen, and finding the way back when the target shows another
// screen than the expected one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/executor/entry_ledger.hpp"
#include "automation/executor/entry_record.hpp"
#include "automation/executor/records.hpp"
#include "automation/guide/guide.hpp"
#include "automation/macos_driver/outwait.hpp"
#include "support/event_sink.hpp"
#include "support/result.hpp"

namespace korvane::driver {
class MacOSDriver;
}

namespace korvane::executor {

inline constexpr std::string_view kStoppedByUser = "Automation stopped by user";
// The start of the error of a run whose target quit; the rest names where the run was.
inline constexpr std::string_view kTargetQuit = "TurboTax quit during the run";

// The run's error when the target quit while the run was on `screen_name` of `charity_name`.
std::string target_quit_error(std::string_view charity_name, std::string_view screen_name);

// The loop's state for one charity.
struct CharityRun {
  std::size_t screen_index = 0;                    // the expected screen
  std::optional<std::string> last_completed_name;  // last screen completed in the ordinary way
  std::int32_t completed_count = 0;                // screens completed in the ordinary way
  std::vector<std::size_t> skipped_indices;        // passed over by a skip-ahead, not recovered
  std::optional<std::size_t> race_index;           // screen of the last race
  // The last screen whose button was pressed but not seen to take, and the concern it had
  // besides: a later heading read may still show that it took.
  struct Unchecked {
    std::size_t index = 0;
    std::optional<std::string> concern;
  };
  std::optional<Unchecked> unchecked;
};

// What the loop does after a resynchronisation.
struct ResyncOutcome {
  // End: the run must end now (a stop request, or the target quit); the loop says why.
  enum class Kind { Restart, JumpTo, SkipOptional, Finish, Fail, End };
  Kind kind = Kind::Restart;
  std::size_t jump_to = 0;  // JumpTo: the later screen to continue at
  std::string message;      // Fail: the charity's error

  static ResyncOutcome restart() { return {Kind::Restart, 0, {}}; }
  static ResyncOutcome jump(std::size_t k) { return {Kind::JumpTo, k, {}}; }
  static ResyncOutcome skip_optional() { return {Kind::SkipOptional, 0, {}}; }
  static ResyncOutcome finish() { return {Kind::Finish, 0, {}}; }
  static ResyncOutcome fail(std::string m) { return {Kind::Fail, 0, std::move(m)}; }
  static ResyncOutcome end() { return {Kind::End, 0, {}}; }

  friend bool operator==(const ResyncOutcome&, const ResyncOutcome&) = default;
};

// The charity being entered and where progress records about it go.
struct CharityContext {
  const guide::Charity& charity;
  std::size_t charity_index;    // position within the run's selection
  std::size_t total_charities;  // size of the run's selection
  std::shared_ptr<EventSink> app;
  EntryLedger& ledger;
  EntryRecord* record = nullptr;  // what the run carried out; none when nobody keeps it

  // Sends one progress record about screen `screen_index` of the charity and notes it in the
  // ledger; `concern` says why the record leaves the screen's values in doubt (EntryLedger).
  void report(std::size_t screen_index, ProgressStatus status,
              std::optional<std::string> message = std::nullopt,
              std::optional<std::string> concern = std::nullopt) const;

  // The concern for a screen passed over without being shown: none for an optional screen,
  // which the target may well leave out.
  std::optional<std::string> passed_over(std::size_t screen_index, std::string_view reason) const;
};

// Enters the charity to its end. Errors: "Automation stopped by user", the target quitting
// (target_quit_error), a second race on one screen, or the unexpected-screen message of the
// resynchronisation. Every record sent is noted in `ledger`; when the target quits, so are the
// charity's screens the run did not reach. Every action carried out goes into `record`, when
// given, which the caller has begun for the charity.
Result<> execute_charity(driver::MacOSDriver& driver, const guide::Charity& charity,
                         std::size_t charity_index, std::size_t total_charities,
                         const std::atomic<bool>& cancel, std::shared_ptr<EventSink> app,
                         EntryLedger& ledger, EntryRecord* record = nullptr);

// Decides how to go on when the expected screen did not show and `heading` did (or could not be
// read, for the reason the error gives). Changes only `run.skipped_indices`; the loop applies the
// outcome to the rest.
ResyncOutcome resync_screen(driver::MacOSDriver& driver, const CharityContext& context,
                            CharityRun& run, const driver::DriverResult<std::string>& heading);

// Brings the target to the front and clicks the first button, trying the labels in order, that
// can be both found and clicked. A click that may have happened (the target did not answer
// after it) ends the tries: a second label would be a second press. Best effort: the caller
// reads the heading afterwards.
void click_button(driver::MacOSDriver& driver, const std::vector<std::string>& labels);

}  // namespace korvane::executor
