#pragma once
// wxWidgets' own log records, passed to the program's logger under their own target.
#include <wx/log.h>

namespace korvane::shell {

class FacadeLog final : public wxLog {
 protected:
  // The record's own text: no time stamp or level prefix, which the program's logger adds.
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;
};

}  // namespace korvane::shell
