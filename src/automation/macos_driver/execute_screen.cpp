// Performs the actions of one guide screen: entry, verification, then the navigation button.
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "automation/common/unicode_case.hpp"
#include "automation/common/value_rules.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "support/logging.hpp"

namespace korvane::driver {

namespace {

using guide::Action;
using guide::ActionType;
using std::chrono::milliseconds;

constexpr milliseconds kFieldPause{80};
constexpr milliseconds kMenuPause{400};
constexpr milliseconds kToggleRefreshPause{300};
constexpr milliseconds kAfterNavigationPause{300};

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

std::string_view toggle_role(ActionType type) {
  return type == ActionType::Radio ? "AXRadioButton" : "AXCheckBox";
}

bool toggle_needs_click(ActionType type, std::string_view value) {
  switch (type) {
    case ActionType::Radio:
      return true;
    case ActionType::Uncheck:
      return value == "1" || value == "true";
    case ActionType::Check:
      return value == "0" || value == "false" || value.empty();
    default:
      return false;
  }
}

// The first menu item whose title contains the option text (case-sensitive).
const Element* find_menu_item(const ElementList& menu, std::string_view option) {
  for (const auto& e : menu) {
    if (e.role == "AXMenuItem" && contains(e.title, option)) return &e;
  }
  return nullptr;
}

// The record's word for a toggle: what was done to it, or that it was already so.
std::string_view toggle_entry(ActionType type, bool clicked) {
  switch (type) {
    case ActionType::Check:
      return clicked ? "ticked" : "already ticked";
    case ActionType::Uncheck:
      return clicked ? "unticked" : "already unticked";
    default:
      return "chosen";
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Runs the steps of one screen over one driver; lives for one call.
class ScreenRun {
 public:
  ScreenRun(MacOSDriver& driver, const std::vector<Action>& actions, ScreenFindings* findings)
      : driver_(driver), clock_(driver.platform().clock),
        findings_(findings) {
    // Only the last Click leaves the screen; everything after it is never performed.
    std::size_t field_count = actions.size();
    for (std::size_t i = actions.size(); i-- > 0;) {
      if (actions[i].type == ActionType::Click) {
        navigation_ = &actions[i];
        navigation_index_ = i;
        field_count = i;
        break;
      }
    }
    fields_.assign(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(field_count));
  }

  DriverResult<> run() {
    if (auto r = driver_.activate(); !r) return r;
    if (auto r = recapture(); !r) return r;
    if (fields_.empty()) return navigate();

    std::size_t type_count = 0;
    for (const auto& a : fields_) type_count += a.type == ActionType::Type ? 1 : 0;
    auto correct = type_count > 0 ? all_fields_already_correct() : DriverResult<bool>(false);
    if (!correct) return fail(correct.error());
    if (*correct) {
      log::info(log::kDriver,
                "Pre-check: all {} fields already correct \u2014 skipping to Continue", type_count);
      return click_through();
    }

    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (auto r = enter(fields_[i], i + 1); !r) return r;
    }
    if (auto r = verify(); !r) return r;
    return navigate();
  }

 private:
  DriverResult<> recapture() {
    auto captured = driver_.get_elements();
    if (!captured) return fail(captured.error());
    working_ = std::move(*captured);
    return {};
  }

  void pause(milliseconds d) { clock_.sleep_for(d); }

  // --- the record of what was carried out ----------------------------------------------------

  std::size_t index_of(const Action& a) const {
    if (&a == navigation_) return navigation_index_;
    return static_cast<std::size_t>(&a - fields_.data());
  }

  void performed(const Action& a, std::string field, std::optional<std::string> typed,
                 std::optional<std::string> shown) {
    if (!findings_) return;
    findings_->performed.push_back(
        {index_of(a), a.type, std::move(field), std::move(typed), std::move(shown),
         clock_.wall_now()});
  }

  // A later read of the action's field: the record keeps what the target showed last.
  void read_back(const Action& a, std::optional<std::string> shown) {
    if (!findings_) return;
    const std::size_t index = index_of(a);
    for (auto it = findings_->performed.rbegin(); it != findings_->performed.rend(); ++it) {
      if (it->action_index == index) {
        it->shown = std::move(shown);
        return;
      }
    }
  }

  // A press that answers CannotComplete may well have been done: applications often run a modal
  // loop inside the action (a pop-up's menu tracking is the common case), and a busy target does
  // it once it gets to it. Such a press is settled by looking for its effect, `took()`; only
  // other errors fail at once.
  template <class Took>
  DriverResult<> settle(Pressed pressed, std::string_view what, Took took) {
    if (pressed == Pressed::Done) return {};
    const DriverResult<bool> seen = took();
    if (!seen) return fail(seen.error());
    if (!*seen) return fail(press_failure(platform::AXError::CannotComplete));
    log::info(log::kDriver, "Pressing {} answered {}, but the press took effect", what,
              platform::code(platform::AXError::CannotComplete));
    return {};
  }

  // The effect of opening a pop-up: its menu shows.
  static auto menu_shown(const ElementList& menu) {
    return [&menu]() -> DriverResult<bool> { return !menu_item_titles(menu).empty(); };
  }

  // The effect of choosing a menu item: its pop-up shows the option.
  auto option_shown(const Element& popup, std::string_view option) {
    return [this, &popup, option]() -> DriverResult<bool> {
      if (!popup.ax_ref) return false;
      return shows_option(*popup.ax_ref, option);
    };
  }

  static bool shows(std::string_view shown, std::string_view option) {
    if (shown.empty()) return false;
    const std::string lower_shown = common::to_lower(shown);
    const std::string lower_option = common::to_lower(option);
    return contains(lower_shown, lower_option) || contains(lower_option, lower_shown);
  }

  DriverResult<bool> shows_option(const platform::ElementRef& popup, std::string_view option) {
    return driver_.read_value_text(popup).map(
        [&](const std::string& shown) { return shows(shown, option); });
  }

  // What a field shows; "" for one without a reference to read it by.
  DriverResult<std::string> read_value(const Element& e) {
    if (!e.ax_ref) return std::string();
    return driver_.read_text(*e.ax_ref, "AXValue");
  }

  DriverResult<> paste_and_tab(const std::string& value) {
    if (auto r = driver_.applescript_paste(value); !r) return r;
    return driver_.send_keystrokes(kTabScript);
  }

  // --- pre-check shortcut -------------------------------------------------------------------

  // Whether every field action's state already holds. An attempt that was cut short (a busy
  // spell, a race) may have typed the text fields and left the rest, so the pop-ups, boxes and
  // radio buttons count as much as the text.
  DriverResult<bool> all_fields_already_correct() {
    std::vector<std::pair<const Action*, std::optional<std::string>>> seen;
    for (const auto& a : fields_) {
      std::optional<std::string> shown;
      auto holds = already_holds(a, shown);
      if (!holds || !*holds) return holds;
      seen.emplace_back(&a, std::move(shown));
    }
    // Nothing is typed: the record says what the fields already held.
    for (auto& [a, shown] : seen) {
      if (a->type == ActionType::Type || a->type == ActionType::Select) {
        performed(*a, a->field_label.value_or(""), std::nullopt, std::move(shown));
      } else {
        // A toggle is noted as the entry pass notes one it did not need to click.
        performed(*a, a->target.value_or(""), std::string(toggle_entry(a->type, false)),
                  std::nullopt);
      }
    }
    return true;
  }

  // `shown` learns what a text field or a pop-up was read to show, for the record.
  DriverResult<bool> already_holds(const Action& a, std::optional<std::string>& shown) {
    switch (a.type) {
      case ActionType::Type: {
        auto found = find_element(working_, "AXTextField", a.field_label.value_or(""));
        if (!found || !working_[*found].ax_ref) return false;
        auto read = read_value(working_[*found]);
        if (!read) return fail(read.error());
        shown = *read;
        return common::values_match(prepare_type_value_mac(a), *read);
      }
      case ActionType::Select: {
        auto found = find_element(working_, "AXPopUpButton", a.field_label.value_or(""));
        if (!found || !working_[*found].ax_ref) return false;
        auto read = driver_.read_value_text(*working_[*found].ax_ref);
        if (!read) return fail(read.error());
        shown = *read;
        return shows(*read, common::prepare_select_value(a));
      }
      case ActionType::Check:
      case ActionType::Uncheck:
      case ActionType::Radio: {
        // The capture holds the toggles' values as they were read a moment ago.
        auto found = find_element(working_, toggle_role(a.type), a.target.value_or(""));
        if (!found) return false;
        const std::string& value = working_[*found].value;
        if (a.type == ActionType::Radio) return value == "1" || value == "true";
        return !toggle_needs_click(a.type, value);
      }
      case ActionType::Click:
        return true;
    }
    return false;
  }

  DriverResult<> click_through() {
    if (!navigation_) return {};
    const std::string label = navigation_->target.value_or("Continue");
    auto found = find_element(working_, "AXButton", label);
    if (!found) return fail(found.error());
    if (findings_) findings_->values_entered = true;
    if (auto r = driver_.click_element_cg(working_[*found]); !r) return r;
    performed(*navigation_, label, std::nullopt, std::nullopt);
    log::info(log::kDriver, "Clicked '{}'", label);
    return {};
  }

  // --- entry pass ---------------------------------------------------------------------------

  DriverResult<> enter(const Action& a, std::size_t number) {
    switch (a.type) {
      case ActionType::Type:
        return enter_text(a);
      case ActionType::Select:
        return enter_option(a);
      case ActionType::Check:
      case ActionType::Uncheck:
      case ActionType::Radio:
        return enter_toggle(a, number);
      case ActionType::Click:
        return {};  // only the navigation action's click is carried out
    }
    return {};
  }

  DriverResult<> enter_text(const Action& a) {
    const std::string label = a.field_label.value_or("");
    const std::string value = prepare_type_value_mac(a);
    auto found = find_element(working_, "AXTextField", label);
    if (!found) return fail(found.error());
    const Element& field = working_[*found];

    if (field.ax_ref) {
      if (auto r = driver_.ax_set_focused(*field.ax_ref); !r) return r;
    } else if (field.position && field.size) {
      if (auto r = driver_.click_element_centre(field); !r) return r;
    }
    pause(kFieldPause);
    if (auto r = paste_and_tab(value); !r) return r;
    pause(kFieldPause);

    std::optional<std::string> last_shown;
    if (field.ax_ref) {
      // Read back only once the target answers: a value counts as typed when its paste landed.
      auto shown = read_value(field);
      if (!shown) {
        performed(a, label, value, std::nullopt);
        return fail(shown.error());
      }
      last_shown = *shown;
      if (!common::values_match(value, *shown)) {
        log::warn(log::kDriver, "Retry typing '{}' into '{}' (field shows '{}')", value, label,
                  *shown);
        (void)driver_.ax_set_focused(*field.ax_ref);
        pause(kFieldPause);
        if (auto r = paste_and_tab(value); !r) {
          performed(a, label, value, last_shown);
          return r;
        }
        pause(kFieldPause);
        auto shown_again = read_value(field);
        if (!shown_again) {
          performed(a, label, value, last_shown);
          return fail(shown_again.error());
        }
        last_shown = *shown_again;
        if (!common::values_match(value, *shown_again)) {
          // The verification pass looks at this field again.
          log::warn(log::kDriver,
                    "Value '{}' may not have entered correctly in '{}' (shows '{}') \u2014 "
                    "continuing",
                    value, label, *shown_again);
        }
      }
    }
    performed(a, label, value, last_shown);
    log::info(log::kDriver, "Typed '{}' into '{}'", value, label);
    return {};
  }

  DriverResult<> enter_option(const Action& a) {
    const std::string label = a.field_label.value_or("");
    const std::string option = common::prepare_select_value(a);
    auto found = find_element(working_, "AXPopUpButton", label);
    if (!found) return fail(found.error());
    const Element& popup = working_[*found];

    Pressed opened = Pressed::Done;
    if (popup.ax_ref) {
      auto r = driver_.press(*popup.ax_ref);
      if (!r) return fail(r.error());
      opened = *r;
    } else if (popup.position && popup.size) {
      if (auto r = driver_.click_element_centre(popup); !r) return r;
    } else {
      return fail(fmt::format("No position or AX ref for element: {}", render_text(popup.title)));
    }

    pause(kMenuPause);
    auto menu = driver_.get_elements();
    if (!menu) return fail(menu.error());
    // The menu shows (opened inside the press's modal loop), or the press did nothing.
    if (auto r = settle(opened, render_text(label), menu_shown(*menu)); !r) return r;
    const Element* item = find_menu_item(*menu, option);
    if (!item) {
      if (auto r = driver_.send_keystrokes(kEscapeScript); !r) return r;
      return fail(fmt::format("Option '{}' not found in '{}'. Options: {}", option, label,
                              render_list(menu_item_titles(*menu))));
    }
    if (item->ax_ref) {
      auto chosen = driver_.press(*item->ax_ref);
      if (!chosen) return fail(chosen.error());
      pause(kMenuPause);
      if (auto r = settle(*chosen, render_text(item->title), option_shown(popup, option)); !r) {
        return r;
      }
    } else {
      if (auto r = driver_.click_element_cg(*item); !r) return r;
      pause(kMenuPause);
    }
    performed(a, label, option, std::nullopt);
    log::info(log::kDriver, "Selected '{}' in '{}'", option, label);
    return recapture();
  }

  DriverResult<> enter_toggle(const Action& a, std::size_t number) {
    const std::string label = a.target.value_or("");
    const std::string_view kind = guide::display_name(a.type);
    auto found = find_element(working_, toggle_role(a.type), label);
    if (!found) {
      log::warn(log::kDriver, "Soft-skip {} '{}': {}", kind, label, found.error());
      return {};
    }
    const Element& toggle = working_[*found];
    const bool click = toggle_needs_click(a.type, toggle.value);
    if (click) {
      if (auto r = driver_.click_element_cg(toggle); !r) return r;
    }
    performed(a, label, std::string(toggle_entry(a.type, click)), std::nullopt);
    if (click && number < fields_.size()) {
      pause(kToggleRefreshPause);
      if (auto r = recapture(); !r) return r;
    }
    log::info(log::kDriver, "{} '{}'", kind, label);
    return {};
  }

  // --- verification pass --------------------------------------------------------------------

  DriverResult<> verify() {
    auto captured = driver_.get_elements();
    if (!captured) return fail(captured.error());
    const ElementList checked = std::move(*captured);
    std::vector<std::string> failures;
    for (const auto& a : fields_) {
      DriverResult<> r;
      if (a.type == ActionType::Type) r = verify_text(checked, a, failures);
      if (a.type == ActionType::Select) r = verify_option(checked, a, failures);
      if (!r) return r;
    }
    if (findings_ && !failures.empty() && not_found_ == failures.size()) {
      findings_->values_typed_but_screen_gone = true;
    }
    if (!failures.empty()) {
      return fail(fmt::format("Data entry verification failed \u2014 {} field(s) not set correctly: {}",
                              failures.size(), join(failures, "; ")));
    }
    return {};
  }

  DriverResult<> verify_text(const ElementList& checked, const Action& a,
                       std::vector<std::string>& failures) {
    const std::string label = a.field_label.value_or("");
    const std::string value = prepare_type_value_mac(a);
    auto found = find_element(checked, "AXTextField", label);
    if (!found) {
      auto text =
          fmt::format("Field '{}' not found during verification (expected '{}')", label, value);
      log::error(log::kDriver, "VERIFY FAIL: {}", text);
      failures.push_back(std::move(text));
      ++not_found_;
      return {};
    }
    const Element& field = checked[*found];
    auto shown = read_value(field);
    if (!shown) return fail(shown.error());
    read_back(a, *shown);
    if (common::values_match(value, *shown)) return {};

    log::warn(log::kDriver, "VERIFY FAIL: '{}' expected '{}', got '{}' \u2014 retrying", label,
              value, *shown);
    if (field.ax_ref) (void)driver_.ax_set_focused(*field.ax_ref);
    pause(kFieldPause);
    if (auto r = driver_.applescript_paste(value); !r) return r;
    pause(kFieldPause);
    auto shown_again = read_value(field);
    if (!shown_again) return fail(shown_again.error());
    read_back(a, *shown_again);
    if (!common::values_match(value, *shown_again)) {
      auto text = fmt::format("Field '{}': expected '{}', got '{}'", label, value, *shown_again);
      log::error(log::kDriver, "VERIFY FAILED after retry: {}", text);
      failures.push_back(std::move(text));
    }
    return {};
  }

  DriverResult<> verify_option(const ElementList& checked, const Action& a,
                         std::vector<std::string>& failures) {
    const std::string label = a.field_label.value_or("");
    const std::string option = common::prepare_select_value(a);
    auto found = find_element(checked, "AXPopUpButton", label);
    if (!found) {
      auto text = fmt::format("Dropdown '{}' not found during verification (expected '{}')", label,
                              option);
      log::error(log::kDriver, "VERIFY FAIL: {}", text);
      failures.push_back(std::move(text));
      ++not_found_;
      return {};
    }
    const Element& popup = checked[*found];
    auto read = popup.ax_ref ? driver_.read_value_text(*popup.ax_ref) : DriverResult<std::string>();
    if (!read) return fail(read.error());
    const std::string shown = std::move(*read);
    // Chosen again below, the option is not read once more: what it shows then is unknown.
    read_back(a, shows(shown, option) ? std::optional<std::string>(shown) : std::nullopt);
    if (shows(shown, option)) return {};

    log::warn(log::kDriver, "VERIFY FAIL: dropdown '{}' shows '{}', expected '{}' \u2014 retrying",
              label, shown, option);
    Pressed opened = Pressed::Done;
    if (popup.ax_ref) {
      auto r = driver_.press(*popup.ax_ref);
      if (!r) return fail(r.error());
      opened = *r;
    }
    pause(kMenuPause);
    auto menu = driver_.get_elements();
    if (!menu) return fail(menu.error());
    if (auto r = settle(opened, render_text(label), menu_shown(*menu)); !r) return r;
    if (const Element* item = find_menu_item(*menu, option)) {
      if (item->ax_ref) {
        auto chosen = driver_.press(*item->ax_ref);
        if (!chosen) return fail(chosen.error());
        pause(kMenuPause);
        return settle(*chosen, render_text(item->title), option_shown(popup, option));
      }
      pause(kMenuPause);
      return {};
    }
    auto text =
        fmt::format("Dropdown '{}': expected '{}', still shows '{}'", label, option, shown);
    log::error(log::kDriver, "VERIFY FAILED after retry: {}", text);
    failures.push_back(std::move(text));
    return {};
  }

  // --- navigation ---------------------------------------------------------------------------

  // The screen has moved on when the button has gone or another heading shows. Only an answer
  // says so: a read that got none fails with why.
  DriverResult<bool> left_screen(const platform::ElementRef& button,
                                 const std::string& heading_before) {
    auto role = driver_.read(button, "AXRole");
    if (!role) return fail(role.error());
    if (role->error == platform::AXError::InvalidUIElement) return true;
    auto heading = driver_.get_screen_heading();
    if (!heading) return fail(heading.error());
    return *heading != heading_before;
  }

  DriverResult<> navigate() {
    if (!navigation_) return {};
    const std::string label = navigation_->target.value_or("");
    if (auto r = driver_.activate(); !r) return r;
    if (auto r = recapture(); !r) return r;
    auto found = find_element(working_, "AXButton", label);
    if (!found) return fail(found.error());
    const Element& button = working_[*found];
    // From here on every value has been entered and checked: what is left is the button.
    if (findings_) findings_->values_entered = true;
    if (button.ax_ref) {
      const std::string heading_before = screen_heading(working_);
      auto pressed = driver_.press(*button.ax_ref);
      if (!pressed) return fail(pressed.error());
      pause(kAfterNavigationPause);
      if (*pressed == Pressed::MaybeDone) {
        // A page that keeps its old heading while the next one loads looks unmoved for a while
        // after a press the target made late. Not yet seen to move is not "not pressed": the
        // press is taken as a click, whose effect the caller's page-advance check looks for.
        auto moved = left_screen(*button.ax_ref, heading_before);
        if (!moved) return fail(moved.error());
        log::info(log::kDriver, "Pressing {} answered {}{}", render_text(label),
                  platform::code(platform::AXError::CannotComplete),
                  *moved ? ", but the press took effect" : "; going on as after a click");
      }
    } else {
      if (auto r = driver_.click_element_cg(button); !r) return r;
      pause(kAfterNavigationPause);
    }
    performed(*navigation_, label, std::nullopt, std::nullopt);
    log::info(log::kDriver, "Clicked button '{}'", label);
    return {};
  }

  MacOSDriver& driver_;
  platform::Clock& clock_;
  ScreenFindings* findings_;
  std::vector<Action> fields_;
  const Action* navigation_ = nullptr;
  std::size_t navigation_index_ = 0;
  ElementList working_;
  std::size_t not_found_ = 0;  // verification failures of fields no longer there
};

}  // namespace

DriverResult<> MacOSDriver::execute_screen(const std::vector<guide::Action>& actions,
                                     ScreenFindings* findings) {
  return ScreenRun(*this, actions, findings).run();
}

}  // namespace korvane::driver
