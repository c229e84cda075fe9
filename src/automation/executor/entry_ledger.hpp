#pragma once
// Which screens of a run may not be in the target when the run ends. The ledger reads the same
// progress records the page gets, each with the loop's word on whether it leaves the screen in
// doubt, so the list and the records can never tell two stories.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/executor/records.hpp"

namespace korvane::executor {

// The fixed reasons; the others are the action errors themselves.
inline constexpr std::string_view kPassedOverReason =
    "passed over: TurboTax went on to a later screen";
inline constexpr std::string_view kCharityClosedReason =
    "passed over: TurboTax was back on the charity list before it";
inline constexpr std::string_view kButtonDidNotTakeReason = "the screen's button did not take";
inline constexpr std::string_view kMovedOnBeforeVerifiedReason =
    "not verified: TurboTax moved on before the values could be checked";
inline constexpr std::string_view kNotReachedReason = "not reached: TurboTax quit during the run";
inline constexpr std::string_view kNotCheckedReason =
    "not checked: TurboTax could not be read after the screen's button was pressed";

class EntryLedger {
 public:
  // Notes one record. `concern` is set when the record leaves the screen's values in doubt; the
  // first reason given for a screen is kept, since it is the one that says what went wrong
  // (a race before the skip-ahead that passes the screen over). A "completed" record without a
  // concern clears the screen: its actions went through after all. A "failed" record clears it
  // too: the run's error speaks for that screen.
  void note(const ProgressUpdate& update, const std::optional<std::string>& concern);

  // A screen the run never reached because the target quit: nothing of it was entered.
  void note_not_reached(std::size_t charity_index, const std::string& charity_name,
                        std::size_t screen_index, const std::string& screen_name);

  std::vector<ScreenNotEntered> screens_not_entered() const;

 private:
  std::map<std::pair<std::size_t, std::size_t>, ScreenNotEntered> in_doubt_;
};

}  // namespace korvane::executor
