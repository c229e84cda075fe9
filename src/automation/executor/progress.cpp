#include <fmt/format.h>

#include "automation/executor/records.hpp"
#include "support/json_text.hpp"

namespace korvane::executor {

namespace {

std::string optional_text(const std::optional<std::string>& text) {
  return text ? json::quote(*text) : json::null();
}

}  // namespace

std::string_view to_string(ProgressStatus status) {
  switch (status) {
    case ProgressStatus::Starting:
      return "starting";
    case ProgressStatus::Completed:
      return "completed";
    case ProgressStatus::Skipped:
      return "skipped";
    case ProgressStatus::Failed:
      return "failed";
  }
  return "failed";
}

std::string to_json(const ProgressUpdate& u) {
  return fmt::format(
      "{{\"charityIndex\":{},\"charityName\":{},\"screenIndex\":{},\"screenName\":{},"
      "\"totalCharities\":{},\"totalScreens\":{},\"status\":{},\"message\":{}}}",
      u.charity_index, json::quote(u.charity_name), u.screen_index, json::quote(u.screen_name),
      u.total_charities, u.total_screens, json::quote(to_string(u.status)),
      optional_text(u.message));
}

std::string to_json(const ScreenNotEntered& s) {
  return fmt::format(
      "{{\"charityIndex\":{},\"charityName\":{},\"screenIndex\":{},\"screenName\":{},"
      "\"reason\":{}}}",
      s.charity_index, json::quote(s.charity_name), s.screen_index, json::quote(s.screen_name),
      json::quote(s.reason));
}

std::string to_json(const ExecutionResult& r) {
  std::string screens;
  for (const auto& s : r.screens_not_entered) {
    if (!screens.empty()) screens += ',';
    screens += to_json(s);
  }
  return fmt::format(
      "{{\"succeeded\":{},\"failed\":{},\"total\":{},\"error\":{},\"debugBundleDir\":{},"
      "\"screensNotEntered\":[{}]}}",
      r.succeeded, r.failed, r.total, optional_text(r.error), optional_text(r.debug_bundle_dir),
      screens);
}

void emit_progress(const std::shared_ptr<EventSink>& app, const ProgressUpdate& update) {
  if (!app) return;
  // A page that cannot be reached must not stop the run that reports to it.
  try {
    app->emit(std::string(kProgressEvent), to_json(update));
  } catch (...) {
  }
}

}  // namespace korvane::executor
