// Capture of the target's accessibility tree into a flat list, and the attribute readers.
#include <algorithm>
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

// True when the element's request as a whole went unanswered: the target is busy or hung, and
// every further request would wait out the timeout too.
bool all_unanswered(const std::vector<AttributeResult>& answers) {
  return !answers.empty() && std::all_of(answers.begin(), answers.end(), [](const auto& a) {
    return a.error == AXError::CannotComplete;
  });
}

// The attributes of one visited element: all of them in one request, or (the reference reads)
// each when it is asked for. A request the target does not answer is asked again as the outwait
// says; `failure` then tells why it never was.
class ElementReads {
 public:
  ElementReads(platform::Accessibility& ax, const platform::ElementRef& element, CaptureReads mode,
               const Outwait& outwait)
      : ax_(ax), element_(element), mode_(mode), outwait_(outwait) {
    if (mode_ == CaptureReads::OneRequestPerElement) {
      remember(outwait_.ask([&] {
        answers_ = ax_.copy_attributes(element_, kElementAttributes);
        return !all_unanswered(answers_);
      }));
      // A back end that answers fewer slots than asked leaves the rest failed.
      answers_.resize(kSlots);
    }
  }

  AttributeResult take(Slot slot) {
    if (mode_ == CaptureReads::OneRequestPerElement) return std::move(answers_[slot]);
    AttributeResult answer;
    if (!failure_) {
      remember(outwait_.ask([&] {
        answer = ax_.copy_attribute(element_, kElementAttributes[slot]);
        return answer.error != AXError::CannotComplete;
      }));
    }
    return answer;
  }

  // Why a request so far went unanswered: the one request, or any of the reference reads.
  const std::optional<DriverError>& failure() const { return failure_; }

 private:
  void remember(DriverResult<> asked) {
    if (!asked && !failure_) failure_ = asked.error();
  }

  platform::Accessibility& ax_;
  const platform::ElementRef& element_;
  CaptureReads mode_;
  const Outwait& outwait_;
  std::vector<AttributeResult> answers_;
  std::optional<DriverError> failure_;
};

struct Walk {
  platform::Accessibility& ax;
  CaptureReads mode;
  const std::atomic<bool>* stop;
  const Outwait& outwait;
  ElementList& out;

  // Fails with why the walk could not go on.
  DriverResult<> visit(const platform::ElementRef& element, int depth) {
    if (depth > kMaxDepth) return {};
    if (stop && stop->load()) return fail(Unanswered::Stopped);
    ElementReads reads(ax, element, mode, outwait);
    Element e;
    e.role = text_of(reads.take(kRole));
    if (reads.failure()) return fail(*reads.failure());
    e.title = text_of(reads.take(kTitle));
    e.value = value_text_of(reads.take(kValue));
    e.description = text_of(reads.take(kDescription));
    if (reads.failure()) return fail(*reads.failure());
    // The application's menu bar lists every closed menu with all its items: hundreds of
    // requests that show nothing of the screen, and titles an option search could take for a
    // pop-up's. Open pop-up menus belong to their pop-up or window, never to the menu bar. A
    // menu bar deeper down is a page's own (WebKit reports an ARIA menubar so): content.
    if (e.role == "AXMenuBar" && depth == 0) return {};
    if (is_captured_role(e.role)) {
      e.ax_ref = element;  // one retain, owned by the recorded element
      e.position = geometry_of<platform::Point>(reads.take(kPosition));
      e.size = geometry_of<platform::Size>(reads.take(kSize));
      out.push_back(std::move(e));
    }
    // The child references stay retained by this list while their subtrees are walked.
    const auto children = children_of(reads.take(kChildren));
    if (reads.failure()) return fail(*reads.failure());
    for (const auto& child : children) {
      if (auto walked = visit(child, depth + 1); !walked) return walked;
    }
    return {};
  }
};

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

DriverResult<ElementList> capture_elements(platform::Accessibility& ax, std::int32_t pid,
                                     CaptureReads mode, const std::atomic<bool>* stop,
                                     const Outwait& outwait) {
  const platform::ElementRef application = ax.create_application(pid);
  AttributeResult top;
  if (auto asked = outwait.ask([&] {
        top = ax.copy_attribute(application, "AXChildren");
        return top.error != AXError::CannotComplete;
      });
      !asked) {
    return fail(asked.error());
  }
  // An application that answers without windows (or without granting access) shows none.
  const auto windows = children_of(std::move(top));
  if (windows.empty()) return fail("No TurboTax windows");
  ElementList elements;
  Walk walk{ax, mode, stop, outwait, elements};
  for (const auto& window : windows) {
    if (auto walked = walk.visit(window, 0); !walked) return fail(walked.error());
  }
  return elements;
}

DriverResult<ElementList> MacOSDriver::get_elements() {
  if (!pid_) return fail("Not connected");
  return capture_elements(platform_.accessibility, *pid_, CaptureReads::OneRequestPerElement,
                          stop_, outwait());
}

Outwait MacOSDriver::outwait() {
  return Outwait(platform_.clock, [this] { return stop_requested(); },
                 [this] { return target_quit(); });
}

DriverResult<platform::AttributeResult> MacOSDriver::read(const platform::ElementRef& element,
                                                    std::string_view attribute) {
  AttributeResult answer;
  if (auto asked = outwait().ask([&] {
        answer = platform_.accessibility.copy_attribute(element, attribute);
        return answer.error != AXError::CannotComplete;
      });
      !asked) {
    return fail(asked.error());
  }
  return answer;
}

DriverResult<std::string> MacOSDriver::read_text(const platform::ElementRef& element,
                                                 std::string_view attribute) {
  return read(element, attribute).map(text_of);
}

DriverResult<std::string> MacOSDriver::read_value_text(const platform::ElementRef& element) {
  return read(element, "AXValue").map(value_text_of);
}

DriverResult<> MacOSDriver::await_answer() {
  if (!pid_) return fail("Not connected");
  const platform::ElementRef application = platform_.accessibility.create_application(*pid_);
  return read(application, "AXRole").map([](const AttributeResult&) {});
}

std::string screen_heading(const ElementList& elements) {
  const Element* chosen = nullptr;
  for (const auto& e : elements) {
    if (e.role == "AXHeading" && !e.title.empty() && e.title != "Select all that apply." &&
        e.title != "2025 TAXES") {
      chosen = &e;
    }
  }
  if (!chosen) {
    for (const auto& e : elements) {
      if (e.role == "AXHeading" && !e.title.empty()) {
        chosen = &e;
        break;
      }
    }
  }
  return chosen ? chosen->title : std::string();
}

DriverResult<std::string> MacOSDriver::get_screen_heading() {
  auto elements = get_elements();
  if (!elements) return fail(elements.error());
  return screen_heading(*elements);
}

}  // namespace korvane::driver
