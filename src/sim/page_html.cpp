#include "sim/page_html.hpp"

#include <chrono>
#include <cstdint>

#include <fmt/format.h>

namespace korvane::sim {

namespace {

// Text and attribute values: the five characters HTML gives a meaning.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

long long milliseconds(Duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

bool flag_of(const Value& value) {
  if (auto b = std::get_if<bool>(&value)) return *b;
  if (auto i = std::get_if<std::int64_t>(&value)) return *i != 0;
  return false;
}

std::string text_of(const Value& value) {
  if (auto s = std::get_if<std::string>(&value)) return *s;
  return {};
}

// A screen named by id, else the first with that heading, as the World finds one; -1: none.
long screen_named(const TargetDef& target, std::string_view name) {
  for (std::size_t i = 0; i < target.screens.size(); ++i) {
    const ScreenDef& s = target.screens[i];
    if ((s.id.empty() ? s.heading : s.id) == name) return static_cast<long>(i);
  }
  for (std::size_t i = 0; i < target.screens.size(); ++i)
    if (target.screens[i].heading == name) return static_cast<long>(i);
  return -1;
}

const char* format_name(FieldFormat format) {
  switch (format) {
    case FieldFormat::Currency: return "currency";
    case FieldFormat::Date: return "date";
    case FieldFormat::Plain: break;
  }
  return "";
}

class Renderer {
 public:
  explicit Renderer(const TargetDef& target) : target_(target) {}

  std::string document() {
    std::string html = fmt::format(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>{}</title>\n<style>{}</style>\n</head>\n"
        "<body data-transition-ms=\"{}\" data-blank-while-loading=\"{}\">\n",
        escaped(target_.window_title), kStyle, milliseconds(target_.transition_delay),
        target_.blank_while_loading ? 1 : 0);
    if (!target_.banner.empty())
      html += fmt::format("<header><h2 class=\"banner\">{}</h2></header>\n", escaped(target_.banner));
    html += "<main>\n";
    const long start = target_.start.empty() ? 0 : screen_named(target_, target_.start);
    for (std::size_t i = 0; i < target_.screens.size(); ++i)
      screen(html, i, static_cast<long>(i) == (start < 0 ? 0 : start));
    html += "</main>\n<script>\n";
    html += kScript;
    html += "</script>\n</body>\n</html>\n";
    return html;
  }

 private:
  void screen(std::string& html, std::size_t index, bool first) {
    const ScreenDef& s = target_.screens[index];
    screen_ = index;
    element_ = 0;
    std::string race;
    if (s.auto_advance) {
      race = fmt::format(" data-advance-ms=\"{}\" data-advance-to=\"{}\"", milliseconds(*s.auto_advance),
                         s.auto_advance_to.empty() ? static_cast<long>(index) + 1
                                                   : screen_named(target_, s.auto_advance_to));
    }
    html += fmt::format("<section class=\"screen\" data-screen=\"{}\" data-heading=\"{}\"{}{}>\n", index,
                        escaped(s.heading), race, first ? " data-start=\"1\"" : " hidden");
    if (!s.heading.empty()) html += fmt::format("<h1>{}</h1>\n", escaped(s.heading));
    for (const auto& e : s.elements) element(html, e);
    html += "</section>\n";
  }

  std::string next_id() { return fmt::format("s{}-e{}", screen_, element_++); }

  static std::string described(const ElementDef& e) {
    return e.description.empty() ? "" : fmt::format(" aria-description=\"{}\"", escaped(e.description));
  }

  void element(std::string& html, const ElementDef& e) {
    const std::string title = escaped(e.title);
    const std::string id = next_id();
    if (e.role == "AXTextField") {
      const char* format = format_name(e.format);
      html += fmt::format(
          "<div class=\"field\"><label for=\"{0}\">{1}</label><input type=\"text\" id=\"{0}\" "
          "data-title=\"{1}\" value=\"{2}\" autocomplete=\"off\"{3}{4}></div>\n",
          id, title, escaped(text_of(e.value)),
          *format ? fmt::format(" data-format=\"{}\"", format) : "", described(e));
    } else if (e.role == "AXPopUpButton") {
      const std::string chosen = text_of(e.value);
      std::string options = fmt::format("<option value=\"\" hidden{}></option>", chosen.empty() ? " selected" : "");
      for (const auto& o : e.options)
        options += fmt::format("<option{}>{}</option>", o == chosen ? " selected" : "", escaped(o));
      html += fmt::format(
          "<div class=\"field\"><label for=\"{0}\">{1}</label><select id=\"{0}\" data-title=\"{1}\"{2}>"
          "{3}</select></div>\n",
          id, title, described(e), options);
    } else if (e.role == "AXCheckBox" || e.role == "AXRadioButton") {
      const bool radio = e.role == "AXRadioButton";
      html += fmt::format(
          "<div class=\"choice\"><input type=\"{0}\" id=\"{1}\" data-title=\"{2}\"{3}{4}{5}>"
          "<label for=\"{1}\">{2}</label></div>\n",
          radio ? "radio" : "checkbox", id, title,
          radio ? fmt::format(" name=\"s{}-{}\"", screen_, escaped(e.group)) : "",
          flag_of(e.value) ? " checked" : "", described(e));
    } else if (e.role == "AXButton") {
      html += fmt::format("<button type=\"button\" id=\"{}\" data-title=\"{}\" data-effect=\"{}\"{}{}{}>{}</button>\n",
                          id, title, effect_name(e.effect),
                          e.effect == ButtonEffect::GoTo
                              ? fmt::format(" data-goes-to=\"{}\"", screen_named(target_, e.goes_to))
                              : "",
                          e.ignore_presses ? fmt::format(" data-ignore=\"{}\"", e.ignore_presses) : "",
                          described(e), title);
    } else if (e.role == "AXHeading") {
      html += fmt::format("<h2{}>{}</h2>\n", described(e), title);
    } else if (e.role == "AXStaticText") {
      html += fmt::format("<p{}>{}</p>\n", described(e), title);
    } else if (e.role == "AXLink") {
      html += fmt::format("<a href=\"#\" data-link=\"1\"{}>{}</a>\n", described(e), title);
    } else {
      // Groups and every other container: its title as text, then its children.
      html += fmt::format("<div class=\"group\"{}>", described(e));
      if (!e.title.empty()) html += fmt::format("<span>{}</span>", title);
      html += "\n";
      for (const auto& child : e.children) element(html, child);
      html += "</div>\n";
    }
  }

  static const char* effect_name(ButtonEffect effect) {
    switch (effect) {
      case ButtonEffect::Next: return "next";
      case ButtonEffect::GoTo: return "goto";
      case ButtonEffect::Back: return "back";
      case ButtonEffect::Nothing: break;
    }
    return "nothing";
  }

  static constexpr const char* kStyle =
      "body{font:15px -apple-system,system-ui,sans-serif;margin:0;color:#1b1b1b}"
      "header{background:#365ebf;color:#fff;padding:8px 24px}header h2{margin:0;font-size:14px}"
      "main{padding:16px 24px}h1{font-size:22px}.field,.choice{margin:10px 0}"
      ".field label{display:block;margin-bottom:4px}input[type=text],select{font:inherit;min-width:260px}"
      "button{font:inherit;margin:12px 8px 0 0;padding:6px 16px}.group{margin:4px 0}";

  // The page's behaviour; the document's data attributes carry everything it needs.
  static constexpr const char* kScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var port = handlers && handlers.rehearsal;
  function post(message) {
    if (port) port.postMessage(JSON.stringify(message));
  }
  var screens = Array.prototype.slice.call(document.querySelectorAll('section.screen'));
  var body = document.body;
  var transition = Number(body.dataset.transitionMs) || 0;
  var blank = body.dataset.blankWhileLoading === '1';
  var current = -1;
  var history = [];
  var pending = null;
  var race = null;
  var presses = new WeakMap();

  function values(index) {
    var out = { screen: index, fields: {}, popups: {}, checkBoxes: {}, radios: {} };
    screens[index].querySelectorAll('[data-title]').forEach(function (e) {
      var title = e.dataset.title;
      if (e.tagName === 'SELECT') {
        out.popups[title] = e.selectedIndex > 0 ? e.options[e.selectedIndex].text : '';
      } else if (e.tagName === 'INPUT' && e.type === 'text') {
        out.fields[title] = e.value;
      } else if (e.tagName === 'INPUT' && e.type === 'checkbox') {
        out.checkBoxes[title] = e.checked ? 1 : 0;
      } else if (e.tagName === 'INPUT' && e.type === 'radio') {
        out.radios[title] = e.checked ? 1 : 0;
      }
    });
    return out;
  }

  function show(index) {
    screens.forEach(function (s, i) { s.hidden = i !== index; });
    current = index;
    var screen = screens[index];
    post({ kind: 'shown', screen: index, heading: screen.dataset.heading });
    var now = values(index);
    now.kind = 'values';
    post(now);
    if (screen.dataset.advanceMs !== undefined) {
      var to = Number(screen.dataset.advanceTo);
      race = setTimeout(function () { race = null; go(to, true); }, Number(screen.dataset.advanceMs));
    }
  }

  // Leaves the screen now and shows `index` once the transition is over; a screen out of range
  // keeps the page where it is, as pressing Next on the last screen does.
  function go(index, forward) {
    if (index < 0 || index >= screens.length || pending !== null || current < 0) return;
    if (race !== null) { clearTimeout(race); race = null; }
    var left = values(current);
    left.kind = 'left';
    post(left);
    if (forward) history.push(current);
    if (blank) screens[current].hidden = true;
    pending = setTimeout(function () { pending = null; show(index); }, transition);
  }

  function press(button, event) {
    var screen = screens[current];
    var seen = presses.get(button) || 0;
    presses.set(button, seen + 1);
    var ignored = seen < (Number(button.dataset.ignore) || 0);
    // A mouse click counts its clicks; a press by keyboard or accessibility has none.
    post({ kind: 'press', screen: screen.dataset.heading, title: button.dataset.title,
           ignored: ignored, byClick: event.detail > 0 });
    if (ignored) return;
    switch (button.dataset.effect) {
      case 'next': go(current + 1, true); break;
      case 'goto': go(Number(button.dataset.goesTo), true); break;
      case 'back': if (history.length > 0) go(history.pop(), false); break;
      default: break;
    }
  }

  document.addEventListener('click', function (event) {
    var target = event.target;
    if (target.closest && target.closest('a[data-link]')) event.preventDefault();
    var button = target.closest && target.closest('button[data-effect]');
    if (button && screens[current] && screens[current].contains(button)) press(button, event);
  });
  function changed(event) {
    if (current < 0 || !screens[current].contains(event.target)) return;
    var now = values(current);
    now.kind = 'values';
    post(now);
  }
  document.addEventListener('input', changed);
  document.addEventListener('change', changed);
  document.addEventListener('focusout', function (event) {
    var field = event.target;
    if (field.dataset && field.dataset.format) {
      post({ kind: 'commit', field: field.id, text: field.value, format: field.dataset.format });
    }
  });

  window.rehearsal = {
    hold: function (seconds) {
      var end = Date.now() + seconds * 1000;
      while (Date.now() < end) { /* the page's thread is busy */ }
    },
    formatted: function (id, text) {
      var field = document.getElementById(id);
      if (!field || field.value === text) return;
      field.value = text;
      changed({ target: field });
    },
    current: function () { return current; }
  };

  var start = screens.findIndex(function (s) { return s.dataset.start === '1'; });
  post({ kind: 'loaded' });
  if (start >= 0) show(start);
})();
)JS";

  const TargetDef& target_;
  std::size_t screen_ = 0;
  std::size_t element_ = 0;
};

}  // namespace

std::string page_html(const TargetDef& target) { return Renderer(target).document(); }

}  // namespace korvane::sim
