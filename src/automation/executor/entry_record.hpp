#pragma once
// What a run entered, as the engine knows it: every action carried out on the target (the
// user's record of the entry) and the charities entered to their end. Fed where the entry
// ledger is fed, so the record, the ledger and the progress records tell one story.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automation/executor/records.hpp"
#include "automation/guide/guide.hpp"
#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::executor {

// "2027-01-04T10:42:13Z": UTC, to the second.
std::string utc_timestamp(std::chrono::system_clock::time_point at);

class EntryRecord {
 public:
  // Starts the record of the charity at `charity_index` of the selection (its `guide_index` in
  // the guide).
  void begin_charity(std::size_t charity_index, std::size_t guide_index,
                     const guide::Charity& charity);

  // What one attempt at a screen carried out, failed attempts included.
  void add_actions(std::size_t charity_index, std::size_t screen_index, const guide::Screen& screen,
                   const std::vector<driver::ActionPerformed>& done);

  // Notes one progress record, as the ledger does (a completed screen without a concern), and
  // hands it the actions added since the last record that ended an attempt.
  void note(ProgressUpdate& update, const std::optional<std::string>& concern);

  // The charity ended without an error at `at`: it counts as entered when a screen of it was
  // completed and none of its screens is in `screens_not_entered`. Answers whether it did.
  bool finish_charity(std::size_t charity_index,
                      const std::vector<ScreenNotEntered>& screens_not_entered,
                      std::chrono::system_clock::time_point at);

  const std::vector<ActionEntry>& actions() const { return actions_; }
  const std::vector<CharityEntered>& charities_entered() const { return entered_; }

 private:
  struct Charity {
    std::size_t guide_index = 0;
    std::optional<std::string> id;
    std::string name;
    std::size_t completed = 0;  // completed records without a concern
  };
  std::map<std::size_t, Charity> charities_;
  std::vector<ActionEntry> actions_;
  std::vector<ActionEntry> unreported_;
  std::vector<CharityEntered> entered_;
};

}  // namespace korvane::executor
