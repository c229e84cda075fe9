#pragma once
// wxWidgets' own log records, passed to the program's logger under their own target.
#include <wx/log.h>

#include <mutex>
#include <string>

namespace korvane::shell {

class FacadeLog final : public wxLog {
 public:
  // The text of the latest error record, so that a failed start can say what went wrong.
  std::string last_error() const;

 protected:
  // The record's own text: no time stamp or level prefix, which the program's logger adds.
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

 private:
  mutable std::mutex mutex_;
  std::string last_error_;
};

}  // namespace korvane::shell
