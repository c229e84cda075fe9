// The capture reads every visited element with one request; the reference reads each attribute
// with a request of its own. Both must make the same list out of the same answers, including
// failed attributes, values of unexpected types and elements that have gone.
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "fixtures.hpp"
#include "sim/web_content.hpp"

namespace korvane::driver {
namespace {

using platform::AttributeResult;
using platform::AXError;
using platform::ElementRef;

// The simulated desktop's accessibility with some answers spoilt, the same way whether an
// attribute is asked alone or with others: by element and attribute name, an attribute fails,
// answers no value, or answers a value of another type; some elements have gone altogether.
// Only the screen's content is spoilt (depth 3 and below), so that the windows, the web area and
// the content group still lead to it.
class SpoiltAccessibility final : public platform::Accessibility {
 public:
  explicit SpoiltAccessibility(platform::Accessibility& inner) : inner_(inner) {}

  ElementRef create_application(std::int32_t pid) override {
    ElementRef application = inner_.create_application(pid);
    application_ = application.id();
    return application;
  }
  AttributeResult copy_attribute(const ElementRef& element, std::string_view attribute) override {
    ++requests;
    if (unanswered(element)) return {AXError::CannotComplete, {}};
    if (gone(element)) return {AXError::InvalidUIElement, {}};
    return spoil(element, attribute, learn(element, inner_.copy_attribute(element, attribute)));
  }
  std::vector<AttributeResult> copy_attributes(const ElementRef& element,
                                               std::span<const std::string> attributes) override {
    ++requests;
    if (element.id() != application_) asked.insert(element.id());
    if (unanswered(element)) {
      return std::vector<AttributeResult>(attributes.size(), {AXError::CannotComplete, {}});
    }
    // A gone element fails the whole request, as the real call does.
    if (gone(element)) {
      return std::vector<AttributeResult>(attributes.size(), {AXError::InvalidUIElement, {}});
    }
    auto results = inner_.copy_attributes(element, attributes);
    for (std::size_t i = 0; i < results.size(); ++i)
      results[i] = spoil(element, attributes[i], learn(element, std::move(results[i])));
    return results;
  }
  AXError perform_action(const ElementRef& element, std::string_view action) override {
    return inner_.perform_action(element, action);
  }
  AXError set_bool_attribute(const ElementRef& element, std::string_view attribute,
                             bool value) override {
    return inner_.set_bool_attribute(element, attribute, value);
  }
  bool is_process_trusted(bool prompt) override { return inner_.is_process_trusted(prompt); }
  platform::AXError set_messaging_timeout(float seconds) override {
    return inner_.set_messaging_timeout(seconds);
  }

  int requests = 0;
  std::set<std::uint64_t> asked;  // elements read with one request, the application aside
  // From this depth on the target answers nothing in time (CannotComplete for whole requests).
  int unanswered_from_depth = 1000;

 protected:
  // Every reference handed out belongs to the inner back end, which counts it.
  void retain(std::uint64_t) override {}
  void release(std::uint64_t) override {}

 private:
  static std::size_t key(const ElementRef& element, std::string_view attribute) {
    return element.id() * 131 + std::hash<std::string_view>{}(attribute);
  }
  int depth(const ElementRef& element) const {
    auto it = depths_.find(element.id());
    return it == depths_.end() ? -1 : it->second;
  }
  // Notes the depth of the children an answer lists (the application's are at depth 0).
  AttributeResult learn(const ElementRef& element, AttributeResult answer) {
    if (auto* children = std::get_if<std::vector<ElementRef>>(&answer.value)) {
      const int below = element.id() == application_ ? 0 : depth(element) + 1;
      for (const auto& child : *children) depths_.emplace(child.id(), below);
    }
    return answer;
  }
  bool unanswered(const ElementRef& element) const {
    return depth(element) >= unanswered_from_depth;
  }
  bool gone(const ElementRef& element) const {
    return depth(element) >= 3 && element.id() % 7 == 5;
  }
  AttributeResult spoil(const ElementRef& element, std::string_view attribute,
                        AttributeResult answer) const {
    if (depth(element) < 3) return answer;
    const std::size_t k = key(element, attribute);
    if (k % 5 != 0) return answer;
    switch ((k / 5) % 9) {
      case 0: return {AXError::Failure, {}};
      case 1: return {AXError::AttributeUnsupported, {}};
      case 2: return {AXError::Success, {}};  // success without a value
      case 3: return {AXError::Success, platform::OtherValue{}};
      case 4: return {AXError::Success, std::int64_t{-42}};
      case 5: return {AXError::Success, 0.25};
      case 6: return {AXError::Success, true};
      case 7: return {AXError::Success, platform::Size{3, 4}};
      default: return {AXError::NoValue, std::string("a value beside an error")};
    }
  }

  platform::Accessibility& inner_;
  std::uint64_t application_ = 0;
  std::map<std::uint64_t, int> depths_;
};

std::string describe(const ElementList& list) {
  std::string out;
  for (const auto& e : list) {
    out += fmt::format("{}|{}|{}|{}|", e.role, e.title, e.value, e.description);
    out += e.position ? fmt::format("{},{}|", e.position->x, e.position->y) : "-|";
    out += e.size ? fmt::format("{}x{}|", e.size->width, e.size->height) : "-|";
    out += e.ax_ref ? fmt::format("#{}\n", e.ax_ref->id()) : "no ref\n";
  }
  return out;
}

sim::TargetDef odd_values_screen() {
  return sim::TargetBuilder()
      .banner("2025 TAXES")
      .menus_in_window()
      .screen("Tell us about the charity")
      .text_field("Name of charity", "Goodwill").description("The charity's name")
      .check_box("Items", true)
      .text_field("Count").value(std::int64_t{-7})
      .text_field("Share").value(0.1)
      .text_field("Huge").value(1e21)
      .check_box("Flag").value(false)
      .text_field("Odd").value(platform::Point{1, 2})
      .popup("State", {"Texas", "Utah"}, "Utah").nested(2)
      .radio("Yes", "answer").no_geometry()
      .link("Learn more").position_only()
      .text_field("Deepest kept").at_depth(20)
      .text_field("Too deep").at_depth(21)
      .button("Continue")
      .build();
}

sim::TargetDef web_page_screen() {
  sim::TargetBuilder b;
  b.screen("A long page").text_field("Name of charity");
  for (auto& e : sim::web_content(400)) b.element(std::move(e));
  return b.build();
}

TEST(CaptureReads, OneRequestPerElementMakesTheReferenceList) {
  const sim::TargetDef screens[] = {odd_values_screen(), web_page_screen()};
  for (const auto& screen : screens) {
    sim::Desktop desktop(screen);
    // An open menu lies in the window, beside the content.
    if (auto popup = desktop.world().find(desktop.pid(), "AXPopUpButton", "State")) {
      ElementRef ref(&desktop.accessibility(), popup);
      ASSERT_EQ(desktop.accessibility().perform_action(ref, "AXPress"), AXError::Success);
    }
    SpoiltAccessibility ax(desktop.accessibility());

    auto reference = capture_elements(ax, desktop.pid(), CaptureReads::ReferencePerAttribute);
    ASSERT_TRUE(reference) << reference.error();
    const int reference_requests = ax.requests;
    ax.requests = 0;
    auto list = capture_elements(ax, desktop.pid());
    ASSERT_TRUE(list) << list.error();

    EXPECT_EQ(describe(*list), describe(*reference));
    EXPECT_GT(list->size(), 10u);
    // One request per visited element, and one for the application's windows.
    EXPECT_EQ(ax.requests, static_cast<int>(ax.asked.size()) + 1);
    EXPECT_GT(reference_requests, 5 * ax.requests / 2);

    list = ElementList{};
    reference = ElementList{};
    EXPECT_EQ(desktop.world().counters().live_references, 0);
  }
}

// A target too busy to answer: the first unanswered request ends the capture, instead of every
// further element waiting out its own timeout. The rule that a failed read is an absent value
// holds for every other error (the test above).
TEST(CaptureReads, BothWaysStopAtTheFirstUnansweredRequest) {
  for (auto reads : {CaptureReads::OneRequestPerElement, CaptureReads::ReferencePerAttribute}) {
    sim::Desktop desktop(web_page_screen());
    SpoiltAccessibility ax(desktop.accessibility());
    ax.unanswered_from_depth = 2;
    const auto list = capture_elements(ax, desktop.pid(), reads);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, kNotRespondingError);
    EXPECT_LT(ax.requests, 20) << "the walk went on after the target stopped answering";
    EXPECT_EQ(desktop.world().counters().live_references, 0);
  }
}

TEST(CaptureReads, BothWaysFailAlikeWithoutWindows) {
  // A helper process answers, with no windows.
  sim::TargetDef helper;
  helper.helper = true;
  sim::Desktop desktop(std::move(helper));
  for (auto reads : {CaptureReads::OneRequestPerElement, CaptureReads::ReferencePerAttribute}) {
    EXPECT_EQ(capture_elements(desktop.accessibility(), desktop.pid(), reads).error().message,
              "No TurboTax windows");
  }
  EXPECT_EQ(desktop.world().counters().live_references, 0);
}

}  // namespace
}  // namespace korvane::driver
