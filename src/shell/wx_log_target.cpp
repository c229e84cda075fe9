#include "shell/wx_log_target.hpp"

#include "shell/app_config.hpp"
#include "support/logging.hpp"

namespace korvane::shell {

void FacadeLog::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) {
  const std::string text = message.utf8_string();
  switch (level) {
    case wxLOG_FatalError:
    case wxLOG_Error: {
      log::error(kWxLogTarget, "{}", text);
      std::lock_guard lock(mutex_);
      last_error_ = text;
      break;
    }
    case wxLOG_Warning:
      log::warn(kWxLogTarget, "{}", text);
      break;
    case wxLOG_Message:
    case wxLOG_Status:
    case wxLOG_Info:
      log::info(kWxLogTarget, "{}", text);
      break;
    default:  // verbose, debug and trace records
      log::debug(kWxLogTarget, "{}", text);
      break;
  }
}

std::string FacadeLog::last_error() const {
  std::lock_guard lock(mutex_);
  return last_error_;
}

}  // namespace korvane::shell
