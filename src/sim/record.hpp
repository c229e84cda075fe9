#pragma once
// What happened on the simulated desktop: the screens shown with what their fields held when
// they were left, the buttons pressed, the scripts and tools run, and counters that tell how
// many accessibility requests were made and how many element references are still alive.
// Times are seconds since the World started.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane::sim {

struct ScreenVisit {
  std::int32_t pid = 0;
  std::size_t screen_index = 0;  // position in the target's screens
  std::string heading;
  double shown_at = 0;
  std::optional<double> left_at;  // absent while the screen is still showing
  // Titles with what the element held when the screen was left (or now, while it shows).
  std::vector<std::pair<std::string, std::string>> fields;   // text fields
  std::vector<std::pair<std::string, std::string>> popups;   // chosen title, "" when none
  std::vector<std::pair<std::string, int>> check_boxes;      // 0 or 1
  std::vector<std::pair<std::string, int>> radios;           // 0 or 1
};

struct ButtonPress {
  std::int32_t pid = 0;
  std::string screen;  // heading of the screen the button was on
  std::string title;
  double at = 0;
  bool ignored = false;  // a scripted press that did not take
  bool by_click = false;
};

// A command of the menu bar performed by pressing one of its items (never part of a guide).
struct MenuCommand {
  std::int32_t pid = 0;
  std::string title;
  double at = 0;
};

// An attribute an assistive client set on an application element (AXManualAccessibility,
// AXEnhancedUserInterface), in the order set.
struct ApplicationAttribute {
  std::int32_t pid = 0;
  std::string attribute;
  bool value = false;
  double at = 0;
};

struct ScriptRun {
  std::string script;
  int exit_code = 0;
  std::string standard_error;
  double at = 0;
};

struct ToolRun {
  std::string program;
  std::vector<std::string> args;
  std::string standard_input;
  int exit_code = 0;
  double at = 0;
};

struct Counters {
  // Messages to the application, as the real API would send them: one per copy (however many
  // attributes it asks for), perform or set call. Making the application element is none.
  std::uint64_t accessibility_requests = 0;
  std::uint64_t invalid_element_answers = 0;  // answers of -25202
  std::int64_t live_references = 0;           // retains not yet released, over all ids
  std::int64_t peak_live_references = 0;
  std::uint64_t clicks = 0;      // completed mouse down/up pairs
  // Clicks whose down or up landed on another application's window: no target saw them.
  std::uint64_t lost_clicks = 0;
  std::uint64_t keystrokes = 0;  // keys delivered to a target
  std::uint64_t permission_prompts = 0;
  std::uint64_t over_releases = 0;  // releases of ids that held no retain (a caller's bug)
  // References a client still held when it went away (a leak on the client's side that the
  // process deployment cleaned up).
  std::uint64_t abandoned_references = 0;
  // Requests the application did not answer within the client's messaging timeout (busy).
  std::uint64_t timed_out_requests = 0;
};

struct Record {
  std::vector<ScreenVisit> screens;
  std::vector<ButtonPress> buttons;
  std::vector<MenuCommand> menu_commands;
  std::vector<ApplicationAttribute> application_attributes;
  std::vector<ScriptRun> scripts;
  std::vector<ToolRun> tools;
  Counters counters;
  std::string pasteboard;
  bool trusted = false;
  double now = 0;
};

// The record as compact JSON: {"screens":[{"pid","screenIndex","heading","shownAt","leftAt",
// "fields":{title:value},"popups":{},"checkBoxes":{},"radios":{}}],"buttons":[...],
// "menuCommands":[...],"applicationAttributes":[{"pid","attribute","value","at"}],
// "scripts":[...],"tools":[...],"counters":{...},"pasteboard":"","trusted":true,"now":0.0}.
std::string record_json(const Record& record);

}  // namespace korvane::sim
