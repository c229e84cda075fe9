#pragma once
// The record of a run's entries as the user keeps it: one CSV file (RFC 4180, UTF-8) that
// spreadsheets open, one row per action carried out, then the screens not entered.
#include <string>
#include <string_view>
#include <vector>

#include "automation/executor/records.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace korvane::lib {

// One cell: quoted when it holds a comma, a quote or a line break; a cell that a spreadsheet
// would take for a formula (it begins with =, +, -, @, a tab or a carriage return) gets a
// leading apostrophe, inside quotes, so that it is shown as the text it is.
std::string csv_cell(std::string_view text);

// The file's text: a byte order mark (so spreadsheets read it as UTF-8), CRLF line ends.
// Times are shown in the local time zone.
std::string entry_record_csv(const std::vector<executor::ActionEntry>& entries,
                             const std::vector<executor::ScreenNotEntered>& not_entered);

// Reads the record from a run's answer (its "entries" and "screensNotEntered").
Result<std::string> entry_record_csv_from_result(std::string_view result_json);

// Writes the record of `result_json` to exactly `dest` (missing, or a regular file that is
// replaced), 0600, making missing directories 0700; answers the path as given.
Result<std::string> save_entry_record(std::string_view result_json, const std::string& dest);

}  // namespace korvane::lib
