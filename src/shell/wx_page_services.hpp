#pragma once
// The page services on wxWidgets: native file dialogs, the clipboard and the system's URL handler.
#include "shell/page_services.hpp"

class wxWindow;

namespace korvane::shell {

class WxPageServices final : public PageServices {
 public:
  explicit WxPageServices(wxWindow* parent) : parent_(parent) {}

  Result<std::optional<std::string>> open_file(const OpenDialogRequest& request) override;
  Result<std::optional<std::string>> save_file(const SaveDialogRequest& request) override;
  Result<std::string> read_clipboard_text() override;
  Result<void> open_url(const std::string& url) override;

 private:
  wxWindow* parent_;
};

// "JSON (*.json)|*.json|Zip archive (*.zip)|*.zip"; empty for no filters (any file).
std::string dialog_wildcard(const std::vector<FileFilter>& filters);

}  // namespace korvane::shell
