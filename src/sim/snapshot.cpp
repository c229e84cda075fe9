#include "sim/snapshot.hpp"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sim/world.hpp"
#include "sim/world_impl.hpp"

namespace korvane::sim {

namespace {

// Walks the screen content in order. Only titled groups show as rows of their own (and indent
// what they hold); the untitled wrappers that deep nesting adds would only push rows off-screen.
void gather(const Node& node, const Target& t, int depth, std::vector<ShownElement>& out) {
  for (const auto& child_ptr : node.children) {
    const Node& child = *child_ptr;
    if (child.is_menu) continue;  // shown with the pop-up it belongs to
    // The screen's heading is the one the World adds itself (no definition behind it).
    if (child.role == "AXHeading" && !child.def) continue;
    const bool group = !child.children.empty() && child.role != "AXPopUpButton";
    if (group) {
      const bool titled = !child.title.empty();
      if (titled) {
        ShownElement row;
        row.role = child.role;
        row.title = child.title;
        row.depth = depth;
        out.push_back(std::move(row));
      }
      gather(child, t, titled ? depth + 1 : depth, out);
      continue;
    }
    ShownElement e;
    e.role = child.role;
    e.title = child.title;
    e.value = value_as_text(child.value);
    e.focused = t.focused == &child;
    e.depth = depth;
    if (t.open_menu && t.open_menu->menu_owner == &child) {
      e.menu_open = true;
      for (const auto& item : t.open_menu->children) e.menu.push_back(item->title);
    }
    out.push_back(std::move(e));
  }
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void put(Writer& w, const char* key, std::string_view s) {
  w.Key(key);
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void put(Writer& w, const char* key, bool b) {
  w.Key(key);
  w.Bool(b);
}

Result<std::string> text_at(const rapidjson::Value& o, const char* key) {
  auto m = o.FindMember(key);
  if (m == o.MemberEnd() || !m->value.IsString()) return fail(std::string("snapshot: '") + key + "' must be text");
  return std::string(m->value.GetString(), m->value.GetStringLength());
}

Result<bool> flag_at(const rapidjson::Value& o, const char* key) {
  auto m = o.FindMember(key);
  if (m == o.MemberEnd() || !m->value.IsBool()) return fail(std::string("snapshot: '") + key + "' must be true or false");
  return m->value.GetBool();
}

}  // namespace

ScreenSnapshot World::screen_snapshot(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  const Impl& m = *impl_;
  ScreenSnapshot s;
  s.pid = pid;
  s.now = m.seconds(m.now);
  const Target* t = m.target(pid);
  if (!t) return s;
  s.window_title = t->def.window_title;
  s.banner = t->def.banner;
  s.screen_count = t->def.screens.size();
  s.running = t->running;
  if (!t->running) return s;
  s.frontmost = m.front == pid;
  s.screen_index = t->screen;
  s.loading = !t->screen.has_value();
  if (t->screen) s.heading = t->def.screens[*t->screen].heading;
  if (t->web_area) {
    for (const auto& content : t->web_area->children) gather(*content, *t, 0, s.elements);
  }
  return s;
}

std::string snapshot_json(const ScreenSnapshot& s) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("pid");
  w.Int(s.pid);
  put(w, "running", s.running);
  put(w, "frontmost", s.frontmost);
  put(w, "loading", s.loading);
  put(w, "windowTitle", s.window_title);
  put(w, "banner", s.banner);
  put(w, "heading", s.heading);
  w.Key("screenIndex");
  if (s.screen_index) w.Uint64(*s.screen_index);
  else w.Null();
  w.Key("screenCount");
  w.Uint64(s.screen_count);
  w.Key("now");
  w.Double(s.now);
  w.Key("elements");
  w.StartArray();
  for (const auto& e : s.elements) {
    w.StartObject();
    put(w, "role", e.role);
    put(w, "title", e.title);
    put(w, "value", e.value);
    put(w, "focused", e.focused);
    w.Key("depth");
    w.Int(e.depth);
    put(w, "menuOpen", e.menu_open);
    w.Key("menu");
    w.StartArray();
    for (const auto& item : e.menu) w.String(item.data(), static_cast<rapidjson::SizeType>(item.size()));
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

Result<ScreenSnapshot> read_snapshot_json(std::string_view text) {
  rapidjson::Document doc;
  doc.Parse(text.data(), text.size());
  if (doc.HasParseError() || !doc.IsObject()) return fail("snapshot: not a JSON object");
  ScreenSnapshot s;
  auto pid = doc.FindMember("pid");
  if (pid == doc.MemberEnd() || !pid->value.IsInt()) return fail("snapshot: 'pid' must be a number");
  s.pid = pid->value.GetInt();

  auto running = flag_at(doc, "running");
  auto frontmost = flag_at(doc, "frontmost");
  auto loading = flag_at(doc, "loading");
  auto title = text_at(doc, "windowTitle");
  auto banner = text_at(doc, "banner");
  auto heading = text_at(doc, "heading");
  for (const auto* r : {&running, &frontmost, &loading})
    if (!*r) return fail(r->error());
  for (const auto* r : {&title, &banner, &heading})
    if (!*r) return fail(r->error());
  s.running = *running;
  s.frontmost = *frontmost;
  s.loading = *loading;
  s.window_title = *title;
  s.banner = *banner;
  s.heading = *heading;

  auto index = doc.FindMember("screenIndex");
  if (index != doc.MemberEnd() && index->value.IsUint64()) s.screen_index = index->value.GetUint64();
  else if (index == doc.MemberEnd() || !index->value.IsNull())
    return fail("snapshot: 'screenIndex' must be a number or null");
  auto count = doc.FindMember("screenCount");
  if (count == doc.MemberEnd() || !count->value.IsUint64())
    return fail("snapshot: 'screenCount' must be a number");
  s.screen_count = count->value.GetUint64();
  auto now = doc.FindMember("now");
  if (now == doc.MemberEnd() || !now->value.IsNumber()) return fail("snapshot: 'now' must be a number");
  s.now = now->value.GetDouble();

  auto elements = doc.FindMember("elements");
  if (elements == doc.MemberEnd() || !elements->value.IsArray())
    return fail("snapshot: 'elements' must be a list");
  for (const auto& item : elements->value.GetArray()) {
    if (!item.IsObject()) return fail("snapshot: every element must be an object");
    ShownElement e;
    auto role = text_at(item, "role");
    auto label = text_at(item, "title");
    auto value = text_at(item, "value");
    auto focused = flag_at(item, "focused");
    auto menu_open = flag_at(item, "menuOpen");
    for (const auto* r : {&role, &label, &value})
      if (!*r) return fail(r->error());
    for (const auto* r : {&focused, &menu_open})
      if (!*r) return fail(r->error());
    auto depth = item.FindMember("depth");
    if (depth == item.MemberEnd() || !depth->value.IsInt() || depth->value.GetInt() < 0)
      return fail("snapshot: 'depth' must be a number from 0");
    auto menu = item.FindMember("menu");
    if (menu == item.MemberEnd() || !menu->value.IsArray()) return fail("snapshot: 'menu' must be a list");
    for (const auto& m : menu->value.GetArray()) {
      if (!m.IsString()) return fail("snapshot: menu items must be text");
      e.menu.emplace_back(m.GetString(), m.GetStringLength());
    }
    e.role = *role;
    e.title = *label;
    e.value = *value;
    e.focused = *focused;
    e.menu_open = *menu_open;
    e.depth = depth->value.GetInt();
    s.elements.push_back(std::move(e));
  }
  return s;
}

}  // namespace korvane::sim
