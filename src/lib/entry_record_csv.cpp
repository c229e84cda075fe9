#include "lib/entry_record_csv.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "lib/destination.hpp"
#include "support/file_io.hpp"
#include "support/json_parse.hpp"
#include "support/utf8.hpp"

namespace korvane::lib {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

void add_row(std::string& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += ',';
    out += csv_cell(cells[i]);
  }
  out += kLineEnd;
}

// "2027-01-04T10:42:13Z" as local time, "2027-01-04 11:42:13", which spreadsheets read as a
// date and time; any other text as it is.
std::string local_time(const std::string& utc) {
  std::tm parts{};
  char zone = 0;
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon,
                  &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
      zone != 'Z') {
    return utc;
  }
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  const std::time_t seconds = timegm(&parts);
  std::tm local{};
  if (seconds == -1 || localtime_r(&seconds, &local) == nullptr) return utc;
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
  return object[key].get<std::string>();
}

std::optional<std::string> optional_text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

std::size_t index_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return 0;
  return static_cast<std::size_t>(json::as_uint64(object[key]).value_or(0));
}

}  // namespace

std::string csv_cell(std::string_view text) {
  const bool formula =
      !text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                        text.front() == '@' || text.front() == '\t' || text.front() == '\r');
  const bool quote = formula || text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) return std::string(text);
  std::string out = "\"";
  if (formula) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string entry_record_csv(const std::vector<executor::ActionEntry>& entries,
                             const std::vector<executor::ScreenNotEntered>& not_entered) {
  std::string out(kByteOrderMark);
  add_row(out, {"Time", "Charity", "Charity ID", "Screen", "Action", "Field or control",
                "Value in guide", "Value entered", "TurboTax showed"});
  for (const auto& e : entries) {
    add_row(out,
            {local_time(e.time), e.charity_name, e.charity_id.value_or(""), e.screen_name, e.action,
             e.field, e.guide_value.value_or(""), e.typed.value_or(""), e.shown.value_or("")});
  }
  out += kLineEnd;
  add_row(out, {"Screens not entered"});
  add_row(out, {"Charity", "Screen", "Reason"});
  if (not_entered.empty()) add_row(out, {"(none)"});
  for (const auto& s : not_entered) add_row(out, {s.charity_name, s.screen_name, s.reason});
  return out;
}

Result<std::string> entry_record_csv_from_result(std::string_view result_json) {
  auto parsed = json::parse(result_json);
  if (!parsed) return fail("The run's result cannot be read: " + parsed.error().description);
  const nlohmann::json& result = *parsed;
  if (!result.is_object() || !result.contains("entries") || !result["entries"].is_array()) {
    return fail(std::string("The run's result holds no record of entries"));
  }
  std::vector<executor::ActionEntry> entries;
  for (const auto& e : result["entries"]) {
    entries.push_back(
        {index_of(e, "charityIndex"), index_of(e, "guideIndex"), optional_text_of(e, "charityId"),
         text_of(e, "charityName"), index_of(e, "screenIndex"), text_of(e, "screenName"),
         text_of(e, "action"), text_of(e, "field"), optional_text_of(e, "guideValue"),
         optional_text_of(e, "typed"), optional_text_of(e, "shown"), text_of(e, "time")});
  }
  std::vector<executor::ScreenNotEntered> not_entered;
  if (result.contains("screensNotEntered") && result["screensNotEntered"].is_array()) {
    for (const auto& s : result["screensNotEntered"]) {
      not_entered.push_back({index_of(s, "charityIndex"), text_of(s, "charityName"),
                             index_of(s, "screenIndex"), text_of(s, "screenName"),
                             text_of(s, "reason")});
    }
  }
  return entry_record_csv(entries, not_entered);
}

Result<std::string> save_entry_record(std::string_view result_json, const std::string& dest) {
  const auto refuse = [&dest](const std::string& cause) {
    return fail(fmt::format("Cannot save the entry record to '{}': {}", utf8::lossy(dest), cause));
  };
  auto text = entry_record_csv_from_result(result_json);
  if (!text) return fail(text.error());
  auto path = replaceable_destination(dest);
  if (!path) return refuse(path.error());
  if (auto made = files::make_directories(path->parent_path()); !made) return refuse(made.error());
  // It lists names, amounts and dates the user typed: theirs alone, as a debug bundle is.
  if (auto written = files::replace_file(*path, *text, 0600); !written) {
    return refuse(written.error());
  }
  return dest;
}

}  // namespace korvane::lib
