// Capture of the target's accessibility tree into a flat list, and the attribute readers.
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "support/number_text.hpp"

namespace korvane::driver {

namespace {

using platform::AttributeResult;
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

// What a capture reads of a visited element, in the order of one multi-attribute request.
enum Slot : std::size_t { kRole, kTitle, kValue, kDescription, kChildren, kPosition, kSize, kSlots };
const std::array<std::string, kSlots> kElementAttributes = {
    "AXRole", "AXTitle", "AXValue", "AXDescription", "AXChildren", "AXPosition", "AXSize"};

// A double that converts to a signed 64-bit integer without loss is written as that integer, as
// the number API answers for such values.
std::optional<std::int64_t> exact_int64(double d) {
  if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
  // 2^63 itself is out of range; every double below it in magnitude converts exactly.
  if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// The rules for one answered attribute: anything but a successful answer of the expected type
// reads as empty (or absent).
std::string text_of(AttributeResult&& result) {
  if (result.error != AXError::Success) return {};
  if (auto* s = std::get_if<std::string>(&result.value)) return std::move(*s);
  return {};
}

std::string value_text_of(AttributeResult&& result) {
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

std::vector<platform::ElementRef> children_of(AttributeResult&& result) {
  if (result.error != AXError::Success) return {};
  if (auto* children = std::get_if<std::vector<platform::ElementRef>>(&result.value)) {
    return std::move(*children);
  }
  return {};
}

template <class T>
std::optional<T> geometry_of(const AttributeResult& result) {
  if (result.error != AXError::Success) return std::nullopt;
  if (const T* v = std::get_if<T>(&result.value)) return *v;
  return std::nullopt;
}

// The attributes of one visited element: all of them in one request, or (the reference reads)
// each when it is asked for.
class ElementReads {
 public:
  ElementReads(platform::Accessibility& ax, const platform::ElementRef& element, CaptureReads mode)
      : ax_(ax), element_(element), mode_(mode) {
    if (mode_ == CaptureReads::OneRequestPerElement) {
      answers_ = ax_.copy_attributes(element_, kElementAttributes);
      // A back end that answers fewer slots than asked leaves the rest failed.
      answers_.resize(kSlots);
    }
  }

  AttributeResult take(Slot slot) {
    if (mode_ == CaptureReads::OneRequestPerElement) return std::move(answers_[slot]);
    return ax_.copy_attribute(element_, kElementAttributes[slot]);
  }

 private:
  platform::Accessibility& ax_;
  const platform::ElementRef& element_;
  CaptureReads mode_;
  std::vector<AttributeResult> answers_;
};

void walk(platform::Accessibility& ax, const platform::ElementRef& element, int depth,
          CaptureReads mode, ElementList& out) {
  if (depth > kMaxDepth) return;
  ElementReads reads(ax, element, mode);
  Element e;
  e.role = text_of(reads.take(kRole));
  e.title = text_of(reads.take(kTitle));
  e.value = value_text_of(reads.take(kValue));
  e.description = text_of(reads.take(kDescription));
  if (is_captured_role(e.role)) {
    e.ax_ref = element;  // one retain, owned by the recorded element
    e.position = geometry_of<platform::Point>(reads.take(kPosition));
    e.size = geometry_of<platform::Size>(reads.take(kSize));
    out.push_back(std::move(e));
  }
  // The child references stay retained by this list while their subtrees are walked.
  for (const auto& child : children_of(reads.take(kChildren))) {
    walk(ax, child, depth + 1, mode, out);
  }
}

}  // namespace

std::string ax_get_string(platform::Accessibility& ax, const platform::ElementRef& element,
                          std::string_view attribute) {
  return text_of(ax.copy_attribute(element, attribute));
}

std::string ax_get_value_string(platform::Accessibility& ax, const platform::ElementRef& element) {
  return value_text_of(ax.copy_attribute(element, "AXValue"));
}

std::vector<platform::ElementRef> ax_get_children(platform::Accessibility& ax,
                                                  const platform::ElementRef& element) {
  return children_of(ax.copy_attribute(element, "AXChildren"));
}

Result<ElementList> capture_elements(platform::Accessibility& ax, std::int32_t pid,
                                     CaptureReads mode) {
  const platform::ElementRef application = ax.create_application(pid);
  const auto windows = ax_get_children(ax, application);
  if (windows.empty()) return fail("No TurboTax windows");
  ElementList elements;
  for (const auto& window : windows) walk(ax, window, 0, mode, elements);
  return elements;
}

Result<ElementList> MacOSDriver::get_elements() {
  if (!pid_) return fail("Not connected");
  return capture_elements(platform_.accessibility, *pid_);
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
