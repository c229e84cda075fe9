// Capture of the target's accessibility tree into a flat list, and the attribute readers.
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "support/number_text.hpp"

namespace korvane::driver {

namespace {

using platform::AXError;

constexpr int kMaxDepth = 20;

constexpr std::array<std::string_view, 10> kCapturedRoles = {
    "AXButton",      "AXCheckBox",    "AXHeading",     "AXLink",       "AXMenuItem",
    "AXPopUpButton", "AXRadioButton", "AXStaticText",  "AXTextField",  "AXWebArea",
};

bool is_captured_role(std::string_view role) {
  for (auto r : kCapturedRoles) {
    if (r == role) return true;
  }
  return false;
}

template <class T>
std::optional<T> read_geometry(platform::Accessibility& ax, const platform::ElementRef& element,
                               std::string_view attribute) {
  auto result = ax.copy_attribute(element, attribute);
  if (result.error != AXError::Success) return std::nullopt;
  if (const T* v = std::get_if<T>(&result.value)) return *v;
  return std::nullopt;
}

// A double that converts to a signed 64-bit integer without loss is written as that integer, as
// the number API answers for such values.
std::optional<std::int64_t> exact_int64(double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
  // 2^63 itself is out of range; every double below it in magnitude converts exactly.
  if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

void walk(platform::Accessibility& ax, const platform::ElementRef& element, int depth,
          ElementList& out) {
  if (depth > kMaxDepth) return;
  Element e;
  e.role = ax_get_string(ax, element, "AXRole");
  e.title = ax_get_string(ax, element, "AXTitle");
  e.value = ax_get_value_string(ax, element);
  e.description = ax_get_string(ax, element, "AXDescription");
  if (is_captured_role(e.role)) {
    e.ax_ref = element;  // one retain, owned by the recorded element
    e.position = read_geometry<platform::Point>(ax, element, "AXPosition");
    e.size = read_geometry<platform::Size>(ax, element, "AXSize");
    out.push_back(std::move(e));
  }
  // The child references stay retained by this list while their subtrees are walked.
  for (const auto& child : ax_get_children(ax, element)) walk(ax, child, depth + 1, out);
}

}  // namespace

std::string ax_get_string(platform::Accessibility& ax, const platform::ElementRef& element,
                          std::string_view attribute) {
  auto result = ax.copy_attribute(element, attribute);
  if (result.error != AXError::Success) return {};
  if (auto* s = std::get_if<std::string>(&result.value)) return std::move(*s);
  return {};
}

std::string ax_get_value_string(platform::Accessibility& ax, const platform::ElementRef& element) {
  auto result = ax.copy_attribute(element, "AXValue");
  if (result.error != AXError::Success) return {};
  if (auto* s = std::get_if<std::string>(&result.value)) return std::move(*s);
  if (auto* i = std::get_if<std::int64_t>(&result.value)) return fmt::format("{}", *i);
  if (auto* d = std::get_if<double>(&result.value)) {
    if (auto i = exact_int64(*d)) return fmt::format("{}", *i);
    return text::plain_decimal(*d);
  }
  if (auto* b = std::get_if<bool>(&result.value)) return *b ? "1" : "0";
  return {};
}

std::vector<platform::ElementRef> ax_get_children(platform::Accessibility& ax,
                                                  const platform::ElementRef& element) {
  auto result = ax.copy_attribute(element, "AXChildren");
  if (result.error != AXError::Success) return {};
  if (auto* children = std::get_if<std::vector<platform::ElementRef>>(&result.value)) {
    return std::move(*children);
  }
  return {};
}

Result<ElementList> MacOSDriver::get_elements() {
  if (!pid_) return fail("Not connected");
  auto& ax = platform_.accessibility;
  const platform::ElementRef application = ax.create_application(*pid_);
  const auto windows = ax_get_children(ax, application);
  if (windows.empty()) return fail("No TurboTax windows");
  ElementList elements;
  for (const auto& window : windows) walk(ax, window, 0, elements);
  return elements;
}

Result<std::string> MacOSDriver::get_screen_heading() {
  auto elements = get_elements();
  if (!elements) return fail(elements.error());
  const Element* chosen = nullptr;
  for (const auto& e : *elements) {
    if (e.role == "AXHeading" && !e.title.empty() && e.title != "Select all that apply." &&
        e.title != "2025 TAXES") {
      chosen = &e;
    }
  }
  if (!chosen) {
    for (const auto& e : *elements) {
      if (e.role == "AXHeading" && !e.title.empty()) {
        chosen = &e;
        break;
      }
    }
  }
  return chosen ? chosen->title : std::string();
}

}  // namespace korvane::driver
