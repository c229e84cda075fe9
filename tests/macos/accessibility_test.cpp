// The accessibility back end over the stand-in: values converted as the seam says, every error
// code passed through, several attributes in one request, the trust question, and nothing left
// alive afterwards.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mac_fixture.hpp"

namespace korvane::macos {
namespace {

using platform::AXError;
using ::testing::ElementsAre;
using testing::cf_string;
using testing::Connected;
using testing::describe;
using testing::nothing_alive;

sim::TargetDef one_field(sim::Value value) {
  return sim::TargetBuilder()
      .frontmost()
      .screen("Start").text_field("F").value(std::move(value)).button("Go").inert_button("Still")
      .screen("Next")
      .build();
}

TEST(MacValues, EachKindConvertsAsTheSeamSays) {
  const std::pair<sim::Value, std::string> cases[] = {
      {std::string("a\0b\xF0\x9F\x98\x80", 7), std::string("string:a\0b\xF0\x9F\x98\x80", 14)},
      {std::int64_t{-7}, "int:-7"},
      {2.5, "double:2.5"},
      {3.0, "int:3"},  // a double that converts to SInt64 without loss
      {1e300, "double:1e+300"},
      {std::numeric_limits<double>::quiet_NaN(), "double:nan"},
      {true, "bool:1"},
      {false, "bool:0"},
      {platform::Point{1, 2}, "point:1,2"},
      {platform::Size{3, 4}, "size:3,4"},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(expected);
    Connected c(one_field(value));
    {
      const auto field = c.ref("AXTextField", "F");
      ASSERT_TRUE(field);
      EXPECT_EQ(describe(c.accessibility.copy_attribute(field, "AXValue").value), expected);
    }
    EXPECT_TRUE(nothing_alive(c.world()));
  }
}

TEST(MacValues, UnexpectedTypesBecomeOtherValues) {
  Connected c(one_field(std::string("odd")));
  auto field = c.ref("AXTextField", "F");
  ASSERT_TRUE(field);
  auto answer_with = [&](CFTypeRef value) {
    c.binding.set_answer_filter([value](sim::ElementId, std::string_view attribute,
                                        const sim::Answer&) -> std::optional<sim::frameworks::Replacement> {
      if (attribute != "AXValue") return std::nullopt;
      return sim::frameworks::Replacement{kAXErrorSuccess, CFRetain(value)};
    });
    auto result = c.accessibility.copy_attribute(field, "AXValue");
    CFRelease(value);
    EXPECT_EQ(result.error, AXError::Success);
    return describe(result.value);
  };

  const void* keys[] = {cf_string("k")};
  const void* values[] = {kCFBooleanTrue};
  EXPECT_EQ(answer_with(CFDictionaryCreate(kCFAllocatorDefault, keys, values, 1,
                                           &kCFTypeDictionaryKeyCallBacks,
                                           &kCFTypeDictionaryValueCallBacks)),
            "other");
  CFRelease(keys[0]);
  const CFRange range{1, 2};
  EXPECT_EQ(answer_with(AXValueCreate(kAXValueTypeCFRange, &range)), "other");
  const CGRect rect{{1, 2}, {3, 4}};
  EXPECT_EQ(answer_with(AXValueCreate(kAXValueTypeCGRect, &rect)), "other");
  const void* strings[] = {cf_string("a"), cf_string("b")};
  EXPECT_EQ(answer_with(CFArrayCreate(kCFAllocatorDefault, strings, 2, &kCFTypeArrayCallBacks)),
            "other");
  for (const void* s : strings) CFRelease(s);
  EXPECT_EQ(answer_with(CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks)),
            "elements:0");
  EXPECT_EQ(answer_with(kCFNull), "other");
  const float one_and_a_half = 1.5f;
  EXPECT_EQ(answer_with(CFNumberCreate(kCFAllocatorDefault, kCFNumberFloat32Type, &one_and_a_half)),
            "double:1.5");
  c.binding.set_answer_filter({});
  field = {};
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacErrors, EveryCodePassesThroughUnchanged) {
  Connected c(one_field(std::string("x")));
  {
    const auto field = c.ref("AXTextField", "F");
    const auto button = c.ref("AXButton", "Still");
    ASSERT_TRUE(field && button);
    auto& ax = c.accessibility;
    EXPECT_EQ(ax.copy_attribute(field, "AXNonsense").error, AXError::AttributeUnsupported);
    EXPECT_EQ(ax.copy_attribute(button, "AXValue").error, AXError::NoValue);
    EXPECT_EQ(ax.perform_action(field, "AXShowMenu"), AXError::ActionUnsupported);
    EXPECT_EQ(ax.set_bool_attribute(field, "AXSelected", true), AXError::AttributeUnsupported);
    EXPECT_EQ(ax.set_bool_attribute(field, "AXFocused", true), AXError::Success);

    // Codes the simulated target never answers by itself, one of them unknown to the SDK.
    c.binding.set_answer_filter([](sim::ElementId, std::string_view attribute,
                                   const sim::Answer&) -> std::optional<sim::frameworks::Replacement> {
      if (attribute == "AXDescription") return sim::frameworks::Replacement{kAXErrorNotEnoughPrecision};
      if (attribute == "AXHelp") return sim::frameworks::Replacement{static_cast<::AXError>(-12345)};
      return std::nullopt;
    });
    EXPECT_EQ(ax.copy_attribute(field, "AXDescription").error, AXError::NotEnoughPrecision);
    EXPECT_EQ(platform::code(ax.copy_attribute(field, "AXHelp").error), -12345);
    c.binding.set_answer_filter({});

    // Arguments that are not ours are refused without a request.
    const auto requests = c.counters().accessibility_requests;
    EXPECT_EQ(ax.copy_attribute(field, "AX\xFF").error, AXError::IllegalArgument);
    EXPECT_EQ(ax.copy_attribute(platform::ElementRef{}, "AXRole").error, AXError::IllegalArgument);
    const auto foreign = c.desktop.accessibility().create_application(c.desktop.pid());
    EXPECT_EQ(ax.perform_action(foreign, "AXPress"), AXError::IllegalArgument);
    EXPECT_EQ(c.counters().accessibility_requests, requests)
        << "no request; making the application element is none either";

    // The screen moves on: the old elements are stale.
    c.world().show_screen(c.desktop.pid(), "Next");
    EXPECT_EQ(ax.copy_attribute(field, "AXRole").error, AXError::InvalidUIElement);
    EXPECT_EQ(ax.perform_action(button, "AXPress"), AXError::InvalidUIElement);
    EXPECT_EQ(ax.set_bool_attribute(field, "AXFocused", true), AXError::InvalidUIElement);

    // Without the permission every request is refused.
    const auto application = ax.create_application(c.desktop.pid());
    c.world().set_trusted(false);
    EXPECT_EQ(ax.copy_attribute(application, "AXChildren").error, AXError::APIDisabled);
    c.world().set_trusted(true);

    // The application has gone: its element cannot complete.
    c.world().quit(c.desktop.pid());
    EXPECT_EQ(ax.copy_attribute(application, "AXChildren").error, AXError::CannotComplete);
  }
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacMultipleAttributes, OneRequestAnswersEverySlot) {
  Connected c(one_field(std::string("x")));
  {
    const auto field = c.ref("AXTextField", "F");
    const auto button = c.ref("AXButton", "Still");
    ASSERT_TRUE(field && button);
    c.binding.set_answer_filter([](sim::ElementId, std::string_view attribute,
                                   const sim::Answer&) -> std::optional<sim::frameworks::Replacement> {
      if (attribute == "AXDescription") return sim::frameworks::Replacement{kAXErrorCannotComplete};
      return std::nullopt;
    });
    const std::vector<std::string> names = {"AXRole", "AXValue", "AXNonsense", "AXPosition",
                                            "AX\xFF", "AXDescription", "AXTitle"};
    const std::string position = describe(c.accessibility.copy_attribute(field, "AXPosition").value);
    ASSERT_EQ(position.rfind("point:", 0), 0u);
    auto brief = [](const std::vector<platform::AttributeResult>& results) {
      std::vector<std::string> out;
      for (const auto& r : results)
        out.push_back(std::to_string(platform::code(r.error)) + " " + describe(r.value));
      return out;
    };

    const auto before = c.counters().accessibility_requests;
    const auto results = c.accessibility.copy_attributes(field, names);
    EXPECT_EQ(c.counters().accessibility_requests, before + 1) << "one request for all of them";
    EXPECT_THAT(brief(results), ElementsAre("0 string:AXTextField", "0 string:x", "-25205 none",
                                            "0 " + position, "-25201 none", "-25204 none",
                                            "0 string:F"));

    // An attribute without a value answers kCFNull in its slot.
    const auto none = c.accessibility.copy_attributes(button, std::vector<std::string>{"AXValue"});
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].error, AXError::NoValue);

    // Elements come back as references of their own.
    const auto application = c.accessibility.create_application(c.desktop.pid());
    const auto kids = c.accessibility.copy_attributes(application, std::vector<std::string>{"AXChildren"});
    EXPECT_EQ(describe(kids.at(0).value), "elements:2");

    // A stale element fails the whole request: every name that was sent gets its code.
    c.world().show_screen(c.desktop.pid(), "Next");
    EXPECT_THAT(brief(c.accessibility.copy_attributes(field, names)),
                ElementsAre("-25202 none", "-25202 none", "-25202 none", "-25202 none",
                            "-25201 none", "-25202 none", "-25202 none"));
    EXPECT_TRUE(c.accessibility.copy_attributes(field, {}).empty());
  }
  EXPECT_TRUE(nothing_alive(c.world()));
}

TEST(MacTrust, AsksWithTheOneEntryDictionary) {
  sim::DesktopDef untrusted;
  untrusted.trusted = false;
  sim::Desktop desktop(untrusted);
  sim::frameworks::Binding binding(desktop.world());
  MacAccessibility ax;
  EXPECT_FALSE(ax.is_process_trusted(false));
  EXPECT_EQ(desktop.world().counters().permission_prompts, 0u);
  EXPECT_FALSE(ax.is_process_trusted(true));
  EXPECT_EQ(desktop.world().counters().permission_prompts, 1u);
  desktop.world().set_trusted(true);
  EXPECT_TRUE(ax.is_process_trusted(false));
  EXPECT_TRUE(nothing_alive(desktop.world()));
}

TEST(MacReferences, CopiesRetainTheSameElementAndTheLastReleaseFreesIt) {
  Connected c(one_field(std::string("x")));
  {
    auto application = c.accessibility.create_application(c.desktop.pid());
    EXPECT_EQ(sim::frameworks::live_objects(), 1u);
    EXPECT_EQ(c.counters().live_references, 1);
    {
      const auto copy = application;
      EXPECT_EQ(copy.id(), application.id());
      EXPECT_EQ(sim::frameworks::live_objects(), 1u);
    }
    auto moved = std::move(application);
    EXPECT_EQ(describe(c.accessibility.copy_attribute(moved, "AXRole").value), "string:AXApplication");
  }
  EXPECT_TRUE(nothing_alive(c.world()));
}

}  // namespace
}  // namespace korvane::macos
