#include <fmt/format.h>

#include "automation/executor/records.hpp"
#include "support/json_text.hpp"

namespace korvane::executor {

namespace {

std::string optional_text(const std::optional<std::string>& text) {
  return text ? json::quote(*text) : json::null();
}

template <class T>
std::string json_array(const std::vector<T>& items) {
  std::string out = "[";
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    out += to_json(item);
  }
  return out + "]";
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
      "\"totalCharities\":{},\"totalScreens\":{},\"status\":{},\"message\":{},\"entries\":{}}}",
      u.charity_index, json::quote(u.charity_name), u.screen_index, json::quote(u.screen_name),
      u.total_charities, u.total_screens, json::quote(to_string(u.status)),
      optional_text(u.message), json_array(u.entries));
}

std::string to_json(const ScreenNotEntered& s) {
  return fmt::format(
      "{{\"charityIndex\":{},\"charityName\":{},\"screenIndex\":{},\"screenName\":{},"
      "\"reason\":{}}}",
      s.charity_index, json::quote(s.charity_name), s.screen_index, json::quote(s.screen_name),
      json::quote(s.reason));
}

std::string to_json(const ActionEntry& e) {
  return fmt::format(
      "{{\"charityIndex\":{},\"guideIndex\":{},\"charityId\":{},\"charityName\":{},"
      "\"screenIndex\":{},\"screenName\":{},\"action\":{},\"field\":{},\"guideValue\":{},"
      "\"typed\":{},\"shown\":{},\"time\":{}}}",
      e.charity_index, e.guide_index, optional_text(e.charity_id), json::quote(e.charity_name),
      e.screen_index, json::quote(e.screen_name), json::quote(e.action), json::quote(e.field),
      optional_text(e.guide_value), optional_text(e.typed), optional_text(e.shown),
      json::quote(e.time));
}

std::string to_json(const CharityEntered& c) {
  return fmt::format(
      "{{\"charityIndex\":{},\"guideIndex\":{},\"charityId\":{},\"charityName\":{},"
      "\"enteredAt\":{}}}",
      c.charity_index, c.guide_index, optional_text(c.charity_id), json::quote(c.charity_name),
      json::quote(c.entered_at));
}

std::string to_json(const ExecutionResult& r) {
  return fmt::format(
      "{{\"succeeded\":{},\"failed\":{},\"total\":{},\"error\":{},\"debugBundleDir\":{},"
      "\"screensNotEntered\":{},\"charitiesEntered\":{},\"entries\":{}}}",
      r.succeeded, r.failed, r.total, optional_text(r.error), optional_text(r.debug_bundle_dir),
      json_array(r.screens_not_entered), json_array(r.charities_entered), json_array(r.entries));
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
