#include "sim/record.hpp"

#include <nlohmann/json.hpp>

#include "sim/world.hpp"
#include "sim/world_impl.hpp"
#include "support/json_parse.hpp"

namespace korvane::sim {

namespace {

int as_flag(const Value& value) {
  if (auto b = std::get_if<bool>(&value)) return *b ? 1 : 0;
  if (auto i = std::get_if<std::int64_t>(&value)) return *i ? 1 : 0;
  return 0;
}

void gather(const Node& node, ScreenVisit& visit) {
  if (node.def) {
    if (node.role == "AXTextField")
      visit.fields.emplace_back(node.title, value_as_text(node.value));
    else if (node.role == "AXPopUpButton")
      visit.popups.emplace_back(node.title, value_as_text(node.value));
    else if (node.role == "AXCheckBox")
      visit.check_boxes.emplace_back(node.title, as_flag(node.value));
    else if (node.role == "AXRadioButton")
      visit.radios.emplace_back(node.title, as_flag(node.value));
  }
  for (const auto& child : node.children)
    if (!child->is_menu) gather(*child, visit);
}

// Members in the order written, so that a record reads like the model.
using Json = nlohmann::ordered_json;

// A control's title and value, one member each; of two controls with one title the later one
// is written, as a reader of the record would take it.
template <class V>
Json object(const std::vector<std::pair<std::string, V>>& pairs) {
  Json out = Json::object();
  for (const auto& [k, v] : pairs) out[k] = v;
  return out;
}

}  // namespace

void World::Impl::snapshot(const Target& t, ScreenVisit& visit) const {
  visit.fields.clear();
  visit.popups.clear();
  visit.check_boxes.clear();
  visit.radios.clear();
  if (t.web_area) gather(*t.web_area, visit);
}

Record World::Impl::record() const {
  Record r = rec;
  for (const auto& t : targets)
    if (t->running && t->visit) snapshot(*t, r.screens[*t->visit]);
  r.pasteboard = pasteboard.plain_text();
  r.trusted = trusted;
  r.now = seconds(now);
  return r;
}

std::string record_json(const Record& r) {
  Json screens = Json::array();
  for (const auto& s : r.screens) {
    screens.push_back({
        {"pid", s.pid},
        {"screenIndex", static_cast<std::uint64_t>(s.screen_index)},
        {"heading", s.heading},
        {"shownAt", s.shown_at},
        {"leftAt", s.left_at ? Json(*s.left_at) : Json(nullptr)},
        {"fields", object(s.fields)},
        {"popups", object(s.popups)},
        {"checkBoxes", object(s.check_boxes)},
        {"radios", object(s.radios)},
    });
  }
  Json buttons = Json::array();
  for (const auto& b : r.buttons) {
    buttons.push_back({
        {"pid", b.pid},
        {"screen", b.screen},
        {"title", b.title},
        {"at", b.at},
        {"ignored", b.ignored},
        {"byClick", b.by_click},
    });
  }
  Json menu_commands = Json::array();
  for (const auto& m : r.menu_commands) {
    menu_commands.push_back({{"pid", m.pid}, {"title", m.title}, {"at", m.at}});
  }
  Json attributes = Json::array();
  for (const auto& a : r.application_attributes) {
    attributes.push_back(
        {{"pid", a.pid}, {"attribute", a.attribute}, {"value", a.value}, {"at", a.at}});
  }
  Json scripts = Json::array();
  for (const auto& s : r.scripts) {
    scripts.push_back({
        {"script", s.script},
        {"exitCode", s.exit_code},
        {"standardError", s.standard_error},
        {"at", s.at},
    });
  }
  Json tools = Json::array();
  for (const auto& t : r.tools) {
    tools.push_back({
        {"program", t.program},
        {"args", t.args},
        {"standardInput", t.standard_input},
        {"exitCode", t.exit_code},
        {"at", t.at},
    });
  }
  const Counters& c = r.counters;
  const Json counters = {
      {"accessibilityRequests", c.accessibility_requests},
      {"invalidElementAnswers", c.invalid_element_answers},
      {"liveReferences", c.live_references},
      {"peakLiveReferences", c.peak_live_references},
      {"clicks", c.clicks},
      {"lostClicks", c.lost_clicks},
      {"keystrokes", c.keystrokes},
      {"permissionPrompts", c.permission_prompts},
      {"overReleases", c.over_releases},
      {"abandonedReferences", c.abandoned_references},
      {"timedOutRequests", c.timed_out_requests},
  };
  return json::dump(Json{
      {"screens", std::move(screens)},
      {"buttons", std::move(buttons)},
      {"menuCommands", std::move(menu_commands)},
      {"applicationAttributes", std::move(attributes)},
      {"scripts", std::move(scripts)},
      {"tools", std::move(tools)},
      {"counters", counters},
      {"pasteboard", r.pasteboard},
      {"trusted", r.trusted},
      {"now", r.now},
  });
}

}  // namespace korvane::sim
