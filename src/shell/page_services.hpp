#pragma once
// What the page may ask of the system besides commands: file dialogs, the clipboard and the URL
// opener. The window implements it with native dialogs; tests with a fake.
#include <optional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace korvane::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "json"
};

struct OpenDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;
};

struct SaveDialogRequest {
  std::string title;
  std::string default_path;  // a file name, or a path whose directory the dialog starts in
  std::vector<FileFilter> filters;
};

class PageServices {
 public:
  virtual ~PageServices() = default;
  // The chosen path, or no value when the user cancels.
  virtual Result<std::optional<std::string>> open_file(const OpenDialogRequest& request) = 0;
  virtual Result<std::optional<std::string>> save_file(const SaveDialogRequest& request) = 0;
  virtual Result<std::string> read_clipboard_text() = 0;
  // Only called with addresses that passed is_openable_url.
  virtual Result<void> open_url(const std::string& url) = 0;
};

}  // namespace korvane::shell
