#include "shell/wx_page_services.hpp"

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <fmt/format.h>

namespace korvane::shell {
namespace {

// '|' and ';' separate fields of a wildcard; names and extensions must not carry them.
std::string without_separators(std::string text) {
  std::erase_if(text, [](char c) { return c == '|' || c == ';'; });
  return text;
}

}  // namespace

std::string dialog_wildcard(const std::vector<FileFilter>& filters) {
  std::string wildcard;
  for (const FileFilter& filter : filters) {
    std::string patterns;
    for (const std::string& ext : filter.extensions) {
      const std::string clean = without_separators(ext);
      if (clean.empty()) continue;
      if (!patterns.empty()) patterns += ';';
      patterns += clean == "*" ? std::string("*") : "*." + clean;
    }
    if (patterns.empty()) patterns = "*";
    if (!wildcard.empty()) wildcard += '|';
    wildcard += fmt::format("{} ({})|{}", without_separators(filter.name), patterns, patterns);
  }
  return wildcard;
}

Result<std::optional<std::string>> WxPageServices::open_file(const OpenDialogRequest& request) {
  wxFileDialog dialog(parent_, wxString::FromUTF8(request.title), wxEmptyString, wxEmptyString,
                      wxString::FromUTF8(dialog_wildcard(request.filters)),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // GetPath() still answers a path after Cancel; only the return code tells.
  if (dialog.ShowModal() != wxID_OK) return std::optional<std::string>();
  return std::optional<std::string>(dialog.GetPath().utf8_string());
}

Result<std::optional<std::string>> WxPageServices::save_file(const SaveDialogRequest& request) {
  const wxFileName suggested(wxString::FromUTF8(request.default_path));
  wxFileDialog dialog(parent_, wxString::FromUTF8(request.title), suggested.GetPath(),
                      suggested.GetFullName(), wxString::FromUTF8(dialog_wildcard(request.filters)),
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return std::optional<std::string>();
  return std::optional<std::string>(dialog.GetPath().utf8_string());
}

Result<std::string> WxPageServices::read_clipboard_text() {
  wxClipboardLocker lock;
  if (!lock) return fail("the clipboard cannot be opened");
  // A clipboard without text reads as the empty text, which the page explains to the user.
  if (!wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && !wxTheClipboard->IsSupported(wxDF_TEXT)) {
    return std::string();
  }
  wxTextDataObject data;
  if (!wxTheClipboard->GetData(data)) return fail("the clipboard text cannot be read");
  return data.GetText().utf8_string();
}

Result<void> WxPageServices::open_url(const std::string& url) {
  if (!wxLaunchDefaultBrowser(wxString::FromUTF8(url))) {
    return fail(fmt::format("no application could open {}", url));
  }
  return {};
}

}  // namespace korvane::shell
