#include "sim/mirror.hpp"

#include <algorithm>
#include <cctype>

#include "sim/builder.hpp"
#include "sim/web_content.hpp"

namespace korvane::sim {

namespace {

using guide::ActionType;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// In the order of us_state_names().
constexpr const char* kStateCodes[] = {
    "AL", "AK", "AZ", "AR", "CA", "CO", "CT", "DE", "DC", "FL", "GA", "HI", "ID",
    "IL", "IN", "IA", "KS", "KY", "LA", "ME", "MD", "MA", "MI", "MN", "MS", "MO",
    "MT", "NE", "NV", "NH", "NJ", "NM", "NY", "NC", "ND", "OH", "OK", "OR", "PA",
    "RI", "SC", "SD", "TN", "TX", "UT", "VT", "VA", "WA", "WV", "WI", "WY"};

FieldFormat format_for(std::string_view label) {
  const std::string l = lower(label);
  if (has(l, "date")) return FieldFormat::Date;
  for (const char* word : {"value", "price", "amount", "cost", "basis"})
    if (has(l, word)) return FieldFormat::Currency;
  return FieldFormat::Plain;
}

std::vector<std::string> options_for(std::string_view label, const std::string& wanted,
                                     bool missing) {
  std::vector<std::string> options;
  if (lower(label) == "state") {
    const auto& names = us_state_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool is_wanted = lower(names[i]) == lower(wanted) || lower(kStateCodes[i]) == lower(wanted);
      if (missing && is_wanted) continue;
      options.push_back(names[i]);
    }
    return options;
  }
  // The wanted option among others that do not contain it (the driver takes the first title
  // that holds the wanted text).
  for (const char* other : {"Select one", "Other"})
    if (wanted.empty() || !has(other, wanted)) options.push_back(other);
  if (!missing) options.insert(options.begin() + (options.empty() ? 0 : 1), wanted);
  return options;
}

bool contains_title(const ScreenDef& screen, std::string_view role, std::string_view title) {
  return std::any_of(screen.elements.begin(), screen.elements.end(), [&](const ElementDef& e) {
    return e.role == role && e.title == title;
  });
}

void add_filler(TargetBuilder& b, std::size_t elements) {
  for (auto& e : web_content(elements)) b.element(std::move(e));
}

}  // namespace

TargetDef mirror_target(const guide::Guide& guide, const MirrorOptions& options) {
  TargetBuilder b;
  b.banner("2025 TAXES").frontmost(options.frontmost).transition(options.transition_delay, options.blank_while_loading);
  if (options.pid) b.pid(options.pid);
  if (options.quit_after) b.quit_after(*options.quit_after);

  std::size_t n = 0;
  for (const auto& charity : guide.charities) {
    for (const auto& screen : charity.screens) {
      const std::size_t position = n++;
      if (options.interstitials_before.count(position)) b.interstitial();
      if (options.dropped.count(position)) continue;

      b.screen(screen.screen_name, "guide screen " + std::to_string(position));
      if (auto race = options.races.find(position); race != options.races.end())
        b.auto_advance(race->second);
      if (auto busy = options.busy_screens.find(position); busy != options.busy_screens.end())
        b.busy_while_shown(busy->second.after, busy->second.length);
      if (auto quit = options.quit_screens.find(position); quit != options.quit_screens.end())
        b.quit_after_shown(quit->second);
      const bool has_boxes = std::any_of(screen.actions.begin(), screen.actions.end(), [](const auto& a) {
        return a.type == ActionType::Check || a.type == ActionType::Uncheck;
      });
      if (has_boxes) b.heading("Select all that apply.");

      const int refused = options.refused_pastes.count(position) ? options.refused_pastes.at(position) : 0;
      const bool missing = options.missing_options.count(position) > 0;
      bool has_radio = false;
      std::vector<std::string> buttons;
      for (const auto& action : screen.actions) {
        const std::string label = action.field_label.value_or("");
        const std::string target = action.target.value_or("");
        const TargetDef& sofar = b.build();
        const ScreenDef& here = sofar.screens.back();
        switch (action.type) {
          case ActionType::Type:
            if (contains_title(here, "AXTextField", label)) break;
            b.text_field(label).format(format_for(label));
            if (refused) b.refuse_pastes(refused);
            break;
          case ActionType::Select:
            if (contains_title(here, "AXPopUpButton", label)) break;
            b.popup(label, options_for(label, action.value.value_or(""), missing));
            break;
          case ActionType::Check:
          case ActionType::Uncheck:
            if (contains_title(here, "AXCheckBox", target)) break;
            b.check_box(target, action.type == ActionType::Uncheck);
            break;
          case ActionType::Radio:
            if (contains_title(here, "AXRadioButton", target)) break;
            b.radio(target, "choice");
            has_radio = true;
            break;
          case ActionType::Click:
            if (std::find(buttons.begin(), buttons.end(), target) == buttons.end())
              buttons.push_back(target);
            break;
        }
      }
      if (has_radio) b.radio("None of the above", "choice");
      for (const char* standard : {"Continue", "Done"})
        if (std::find(buttons.begin(), buttons.end(), standard) == buttons.end())
          buttons.push_back(standard);
      const int stuck = options.stuck_buttons.count(position) ? options.stuck_buttons.at(position) : 0;
      for (const auto& title : buttons) {
        b.button(title);
        if (stuck) b.ignore_presses(stuck);
      }
      b.back_button("Back");
      add_filler(b, options.filler_elements);
    }
  }
  b.screen("Your charities and donations", "end");
  b.inert_button("Add another charity").inert_button("Done").back_button("Back");
  add_filler(b, options.filler_elements);
  return b.build();
}

}  // namespace korvane::sim
