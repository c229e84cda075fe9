#pragma once
// The records the engine hands to the page: one progress record per step on a screen, sent as the
// "automation-progress" event, and one result record per run, the answer of the run command.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/event_sink.hpp"

namespace korvane::executor {

inline constexpr std::string_view kProgressEvent = "automation-progress";

enum class ProgressStatus { Starting, Completed, Skipped, Failed };

// "starting", "completed", "skipped", "failed".
std::string_view to_string(ProgressStatus status);

// One action carried out on the target: a row of the user's record of the entry.
struct ActionEntry {
  std::size_t charity_index = 0;  // position within the run's selection
  std::size_t guide_index = 0;    // position within the guide
  std::optional<std::string> charity_id;
  std::string charity_name;
  std::size_t screen_index = 0;
  std::string screen_name;
  std::string action;  // the guide's word: "type", "select", "check", ...
  std::string field;   // the field's or the control's label
  std::optional<std::string> guide_value;  // the value as the guide gives it
  std::optional<std::string> typed;        // what was typed or chosen, after the value rules
  std::optional<std::string> shown;        // what the target showed when it was read back
  std::string time;                        // UTC, "2027-01-04T10:42:13Z"

  friend bool operator==(const ActionEntry&, const ActionEntry&) = default;
};

// A charity every screen of which was completed in the run, none of them in doubt.
struct CharityEntered {
  std::size_t charity_index = 0;  // position within the run's selection
  std::size_t guide_index = 0;    // position within the guide
  std::optional<std::string> charity_id;
  std::string charity_name;
  std::string entered_at;  // UTC, as ActionEntry::time

  friend bool operator==(const CharityEntered&, const CharityEntered&) = default;
};

struct ProgressUpdate {
  std::size_t charity_index = 0;  // position within the run's selection, not within the guide
  std::string charity_name;
  std::size_t screen_index = 0;
  std::string screen_name;  // the guide's name, never the heading read from the target
  std::size_t total_charities = 0;
  std::size_t total_screens = 0;
  ProgressStatus status = ProgressStatus::Starting;
  std::optional<std::string> message;
  // The actions the attempt at the screen carried out, on the record that ends the attempt;
  // empty on the others.
  std::vector<ActionEntry> entries;
};

// A screen of the run whose values may be missing from the target when the run ends, so that
// the user can be sent to it instead of being told that everything was entered.
struct ScreenNotEntered {
  std::size_t charity_index = 0;  // as in the progress records: position within the selection
  std::string charity_name;
  std::size_t screen_index = 0;
  std::string screen_name;
  std::string reason;  // a short text for the user

  friend bool operator==(const ScreenNotEntered&, const ScreenNotEntered&) = default;
};

struct ExecutionResult {
  std::size_t succeeded = 0;
  std::size_t failed = 0;
  std::size_t total = 0;
  std::optional<std::string> error;
  std::optional<std::string> debug_bundle_dir;
  // By charity, then screen; empty, never absent, when there is nothing to check.
  std::vector<ScreenNotEntered> screens_not_entered;
  // Every charity the run entered, in run order; never one it is not sure of.
  std::vector<CharityEntered> charities_entered;
  // Every action carried out, in order: the record of the entry.
  std::vector<ActionEntry> entries;

  friend bool operator==(const ExecutionResult&, const ExecutionResult&) = default;
};

// Compact JSON objects, keys in field order (camel case), absent optionals as null.
std::string to_json(const ProgressUpdate& update);
std::string to_json(const ScreenNotEntered& screen);
std::string to_json(const ActionEntry& entry);
std::string to_json(const CharityEntered& charity);
std::string to_json(const ExecutionResult& result);

// Sends the record to the page. Delivery is best effort: nothing is reported back, and a run
// without an application handle simply sends nothing.
void emit_progress(const std::shared_ptr<EventSink>& app, const ProgressUpdate& update);

}  // namespace korvane::executor
