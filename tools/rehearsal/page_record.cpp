/*
 * Follows the page's JSON messages and builds from them a record of screen visits and button
 * presses. Each message goes through PageRecord::take, which checks it, updates the record and
 * returns an event for the caller to act on. A "shown" message opens a visit, and "values" and
 * "left" messages fill it for as long as showing_ points at it, so they count only after their
 * screen's "shown". A commit leaves the record alone; its event carries what answer_script needs
 * to send the formatted text back.
 */
#include "page_record.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/field_format.hpp"
#include "support/json_parse.hpp"

namespace korvane::rehearsal {

namespace {

using Json = nlohmann::json;

// An empty text is accepted; only a missing member or one of another type is an error.
Result<std::string> text_member(const Json& m, const char* key) {
  auto it = m.find(key);
  if (it == m.end() || !it->is_string()) return fail(fmt::format("a page message lacks the text `{}`", key));
  return it->get<std::string>();
}

// The JSON library marks a whole number without a minus sign as unsigned, so 3 passes while -1,
// 2.5 and "3" are refused.
Result<std::size_t> screen_member(const Json& m) {
  auto it = m.find("screen");
  if (it == m.end() || !it->is_number_unsigned()) return fail("a page message lacks its screen's position");
  return it->get<std::size_t>();
}

// The controls' values of a "values" or "left" message, read in the order the page sent them.
template <class V>
Result<std::vector<std::pair<std::string, V>>> pairs(const nlohmann::ordered_json& m, const char* key) {
  // A vector of pairs keeps the page's order, which a sorted map would lose.
  std::vector<std::pair<std::string, V>> out;
  auto it = m.find(key);
  if (it == m.end() || !it->is_object()) return fail(fmt::format("a page message lacks `{}`", key));
  for (const auto& [title, value] : it->items()) {
    if constexpr (std::is_same_v<V, int>) {
      if (!value.is_number_integer()) return fail(fmt::format("`{}` of {} is not 0 or 1", title, key));
      // Any integer other than 0 is stored as 1, so 7 becomes 1. JSON true and false are not
      // integers and are refused above.
      out.emplace_back(title, value.template get<int>() != 0 ? 1 : 0);
    } else {
      if (!value.is_string()) return fail(fmt::format("`{}` of {} is not a text", title, key));
      out.emplace_back(title, value.template get<std::string>());
    }
  }
  return out;
}

// All four groups are read before the first is stored, so an error leaves the visit as it was.
// Each list is replaced whole: the newest message stands for the screen's full state and is not
// merged with earlier ones.
Result<> read_values(const nlohmann::ordered_json& m, sim::ScreenVisit& visit) {
  auto fields = pairs<std::string>(m, "fields");
  auto popups = pairs<std::string>(m, "popups");
  auto boxes = pairs<int>(m, "checkBoxes");
  auto radios = pairs<int>(m, "radios");
  if (!fields) return fail(fields.error());
  if (!popups) return fail(popups.error());
  if (!boxes) return fail(boxes.error());
  if (!radios) return fail(radios.error());
  visit.fields = std::move(*fields);
  visit.popups = std::move(*popups);
  visit.check_boxes = std::move(*boxes);
  visit.radios = std::move(*radios);
  return {};
}

}  // namespace

// With a start at 10 s on the steady clock, a time of 12.5 s gives 2.5.
double PageRecord::seconds(Clock::time_point t) const {
  return std::chrono::duration<double>(t - started_).count();
}

// Each branch checks the members it requires before it changes record_, which is what keeps a
// refused message from leaving a trace.
Result<PageEvent> PageRecord::take(std::string_view message, Clock::time_point now) {
  auto parsed = json::parse_ordered(message);
  if (!parsed || !parsed->is_object()) return fail("a page message is not a JSON object");
  const auto& m = *parsed;
  auto kind = text_member(m, "kind");
  if (!kind) return fail(kind.error());
  PageEvent event;
  if (*kind == "loaded") {
    event.kind = PageEvent::Kind::Loaded;
  } else if (*kind == "shown") {
    auto screen = screen_member(m);
    auto heading = text_member(m, "heading");
    if (!screen) return fail(screen.error());
    if (!heading) return fail(heading.error());
    event.kind = PageEvent::Kind::Shown;
    event.screen = *screen;
    sim::ScreenVisit visit;
    visit.pid = pid_;
    visit.screen_index = *screen;
    visit.heading = *heading;
    visit.shown_at = seconds(now);
    record_.screens.push_back(std::move(visit));
    // An index is kept because a later push_back may move the visits in memory. A screen shown
    // again gets a new visit, and the earlier one is no longer followed even if no "left" came for
    // it.
    showing_ = record_.screens.size() - 1;
  } else if (*kind == "values" || *kind == "left") {
    auto screen = screen_member(m);
    if (!screen) return fail(screen.error());
    event.kind = *kind == "left" ? PageEvent::Kind::Left : PageEvent::Kind::Values;
    event.screen = *screen;
    // Values of a screen that is no longer the one shown are late: nothing to follow.
    if (showing_ && record_.screens[*showing_].screen_index == *screen) {
      sim::ScreenVisit& visit = record_.screens[*showing_];
      // The copy carries over the heading, position and time shown, which these messages do not
      // supply.
      sim::ScreenVisit read = visit;
      if (auto r = read_values(m, read); !r) return fail(r.error());
      visit = std::move(read);
      if (event.kind == PageEvent::Kind::Left) {
        visit.left_at = seconds(now);
        // From here a late "values" for this screen still returns its event but changes nothing,
        // until the screen is shown again.
        showing_.reset();
      }
    }
  } else if (*kind == "press") {
    // A press names its screen by a text, not by a position as the other messages do, and is
    // recorded whether or not a visit is open.
    auto screen = text_member(m, "screen");
    auto title = text_member(m, "title");
    if (!screen) return fail(screen.error());
    if (!title) return fail(title.error());
    // The flags are optional: one that is missing or not a boolean counts as false and does not
    // refuse the message.
    auto flag = [&](const char* key) {
      auto it = m.find(key);
      return it != m.end() && it->is_boolean() && it->get<bool>();
    };
    event.kind = PageEvent::Kind::Press;
    record_.buttons.push_back({pid_, *screen, *title, seconds(now), flag("ignored"), flag("byClick")});
  } else if (*kind == "commit") {
    auto field = text_member(m, "field");
    auto text = text_member(m, "text");
    auto format = text_member(m, "format");
    if (!field) return fail(field.error());
    if (!text) return fail(text.error());
    if (!format) return fail(format.error());
    event.kind = PageEvent::Kind::Commit;
    event.field = *field;
    event.text = *text;
    event.format = *format;
  } else {
    return fail(fmt::format("unknown page message `{}`", *kind));
  }
  return event;
}

std::string PageRecord::json(Clock::time_point now) const {
  // The end time is set on a copy, so the record can be written out in the middle of a run and go
  // on growing.
  sim::Record r = record_;
  r.now = seconds(now);
  return sim::record_json(r);
}

// A format other than "currency" or "date" is treated as plain and raises no error.
std::string answer_script(const PageEvent& commit) {
  const sim::FieldFormat format = commit.format == "currency" ? sim::FieldFormat::Currency
                                  : commit.format == "date"   ? sim::FieldFormat::Date
                                                              : sim::FieldFormat::Plain;
  // Both texts are written as JSON strings, so a quotation mark or backslash in them is escaped
  // and does not end the script's argument early.
  return fmt::format("window.rehearsal.formatted({}, {});", json::dump(Json(commit.field)),
                     json::dump(Json(sim::formatted(format, commit.text))));
}

}  // namespace korvane::rehearsal
