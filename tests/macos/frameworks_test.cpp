// The stand-in of the frameworks keeps their semantics where a back end could get them wrong:
// reference counts, crashes on bad releases, lossy number conversions, typed AXValues, strings
// counted in UTF-16 and rejected when ill-formed.
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "mac_fixture.hpp"
#include "platform/macos/cf_text.hpp"

namespace korvane::macos {
namespace {

using sim::frameworks::live_objects;
using testing::cf_string;

TEST(StandInObjects, CountReferencesAndLiveObjects) {
  ASSERT_EQ(live_objects(), 0u);
  CFStringRef name = cf_string("AXRole");
  EXPECT_EQ(live_objects(), 1u);
  EXPECT_EQ(CFRetain(name), name);
  CFRelease(name);
  EXPECT_EQ(live_objects(), 1u) << "one reference is still held";

  // An array made with the CFType callbacks keeps its members alive.
  const void* members[] = {name};
  CFArrayRef array = CFArrayCreate(kCFAllocatorDefault, members, 1, &kCFTypeArrayCallBacks);
  CFRelease(name);
  EXPECT_EQ(live_objects(), 2u);
  EXPECT_TRUE(CFEqual(CFArrayGetValueAtIndex(array, 0), name));
  CFRelease(array);
  EXPECT_EQ(live_objects(), 0u);

  // The shared constants are not counted and survive any release.
  CFRelease(kCFBooleanTrue);
  CFRelease(kCFNull);
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_EQ(live_objects(), 0u);
}

TEST(StandInObjects, TypeIdsAreDistinct) {
  const std::set<CFTypeID> ids = {CFStringGetTypeID(),  CFNumberGetTypeID(),
                                  CFBooleanGetTypeID(), CFArrayGetTypeID(),
                                  CFDictionaryGetTypeID(), CFNullGetTypeID(),
                                  AXUIElementGetTypeID(), AXValueGetTypeID()};
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(CFGetTypeID(kCFBooleanFalse), CFBooleanGetTypeID());
  EXPECT_EQ(CFGetTypeID(kCFNull), CFNullGetTypeID());
  EXPECT_EQ(CFGetTypeID(kAXTrustedCheckOptionPrompt), CFStringGetTypeID());
}

TEST(StandInObjectsDeathTest, ReleasingNullOrOnceTooOftenEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(CFRelease(nullptr), "CFRelease\\(NULL\\)");
  EXPECT_DEATH(
      {
        CFStringRef s = cf_string("x");
        CFRelease(s);
        CFRelease(s);
      },
      "not alive");
}

TEST(StandInStrings, IllFormedUtf8MakesNoString) {
  for (const std::string& bytes : {std::string("\xC3\x28"), std::string("\xED\xA0\x80"),
                                  std::string("\xC0\xAF"), std::string("ab\xE2\x82")}) {
    EXPECT_EQ(make_cf_string(bytes).get(), nullptr) << bytes;
  }
  const char high[] = "caf\xE9";
  EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, high, kCFStringEncodingASCII), nullptr);
  EXPECT_EQ(live_objects(), 0u);
}

TEST(StandInStrings, LengthIsInUtf16UnitsAndBytesComeBackExactly) {
  const std::string text("a\0b\xE2\x82\xAC\xF0\x9F\x98\x80", 10);  // a NUL b euro grinning-face
  {
    const auto s = make_cf_string(text);
    ASSERT_TRUE(s);
    EXPECT_EQ(CFStringGetLength(s.get()), 6);
    EXPECT_EQ(utf8_of(s.get()), text);

    // A buffer too small for the last character converts the whole characters before it.
    UInt8 buffer[8];
    CFIndex used = 0;
    EXPECT_EQ(CFStringGetBytes(s.get(), CFRange{0, 6}, kCFStringEncodingUTF8, 0, false, buffer,
                               sizeof buffer, &used),
              4);
    EXPECT_EQ(used, 6);
    char c_string[4];
    EXPECT_FALSE(CFStringGetCString(s.get(), c_string, sizeof c_string, kCFStringEncodingUTF8));
  }
  EXPECT_EQ(live_objects(), 0u);
}

template <class T>
CFNumberRef number(CFNumberType type, T value) {
  return CFNumberCreate(kCFAllocatorDefault, type, &value);
}

// Reads a number as `type`; `read` receives what was stored, as a double.
template <class T>
bool read_as(CFNumberRef n, CFNumberType type, double& read) {
  T value{};
  const bool exact = CFNumberGetValue(n, type, &value);
  read = static_cast<double>(value);
  return exact;
}

struct NumberCase {
  const char* name;
  CFNumberRef number;
  bool (*read)(CFNumberRef, CFNumberType, double&);
  CFNumberType read_type;
  bool exact;
  double stored;
};

TEST(StandInNumbers, GetValueAnswersFalseWhenItLosesInformation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const NumberCase cases[] = {
      {"integer as SInt64", number<std::int64_t>(kCFNumberSInt64Type, 5), read_as<std::int64_t>,
       kCFNumberSInt64Type, true, 5},
      {"2.5 as SInt64", number(kCFNumberFloat64Type, 2.5), read_as<std::int64_t>,
       kCFNumberSInt64Type, false, 2},
      {"3.0 as SInt64", number(kCFNumberFloat64Type, 3.0), read_as<std::int64_t>,
       kCFNumberSInt64Type, true, 3},
      {"1e19 as SInt64", number(kCFNumberFloat64Type, 1e19), read_as<std::int64_t>,
       kCFNumberSInt64Type, false, 9223372036854775807.0},
      {"NaN as SInt64", number(kCFNumberDoubleType, nan), read_as<std::int64_t>,
       kCFNumberSInt64Type, false, 0},
      {"NaN as Float64", number(kCFNumberDoubleType, nan), read_as<double>, kCFNumberFloat64Type,
       true, nan},
      {"2^53 + 1 as Float64", number<std::int64_t>(kCFNumberSInt64Type, 9007199254740993),
       read_as<double>, kCFNumberFloat64Type, false, 9007199254740992.0},
      {"300 as SInt8", number<int>(kCFNumberIntType, 300), read_as<std::int8_t>, kCFNumberSInt8Type,
       false, 127},
      {"0.1 as Float32", number(kCFNumberFloat64Type, 0.1), read_as<float>, kCFNumberFloat32Type,
       false, static_cast<double>(0.1f)},
      {"0.5 as Float32", number(kCFNumberFloat64Type, 0.5), read_as<float>, kCFNumberFloat32Type,
       true, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.number);
    double stored = -1;
    EXPECT_EQ(c.read(c.number, c.read_type, stored), c.exact);
    if (std::isnan(c.stored)) {
      EXPECT_TRUE(std::isnan(stored));
    } else {
      EXPECT_EQ(stored, c.stored);
    }
  }
  for (const auto& c : cases) CFRelease(c.number);
  EXPECT_EQ(live_objects(), 0u);
}

TEST(StandInAXValues, GetValueAnswersFalseForAnotherType) {
  const CGPoint point{3, 4};
  AXValueRef value = AXValueCreate(kAXValueTypeCGPoint, &point);
  ASSERT_TRUE(value);
  EXPECT_EQ(AXValueGetType(value), kAXValueTypeCGPoint);
  CGSize size{-1, -1};
  EXPECT_FALSE(AXValueGetValue(value, kAXValueTypeCGSize, &size));
  EXPECT_EQ(size.width, -1);
  CGPoint back{};
  EXPECT_TRUE(AXValueGetValue(value, kAXValueTypeCGPoint, &back));
  EXPECT_EQ(back.x, 3);
  EXPECT_EQ(back.y, 4);
  CFRelease(value);
  EXPECT_EQ(AXValueCreate(kAXValueTypeIllegal, &point), nullptr);
  EXPECT_EQ(live_objects(), 0u);
}

}  // namespace
}  // namespace korvane::macos
