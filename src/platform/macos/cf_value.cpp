#include "platform/macos/cf_value.hpp"

#include <vector>

#include "platform/macos/cf_text.hpp"

namespace korvane::macos {
namespace {

platform::AXValue number_value(CFNumberRef number) {
  std::int64_t integer = 0;
  if (CFNumberGetValue(number, kCFNumberSInt64Type, &integer)) return std::int64_t{integer};
  double real = 0;
  if (CFNumberGetValue(number, kCFNumberFloat64Type, &real)) return real;
  return platform::OtherValue{};
}

platform::AXValue wrapped_value(AXValueRef value) {
  // Asking for another type than the stored one fails, so the type is looked at first.
  switch (AXValueGetType(value)) {
    case kAXValueTypeCGPoint: {
      CGPoint p{};
      if (AXValueGetValue(value, kAXValueTypeCGPoint, &p)) return platform::Point{p.x, p.y};
      break;
    }
    case kAXValueTypeCGSize: {
      CGSize s{};
      if (AXValueGetValue(value, kAXValueTypeCGSize, &s)) return platform::Size{s.width, s.height};
      break;
    }
    default:
      break;
  }
  return platform::OtherValue{};
}

platform::AXValue array_value(CFArrayRef array, platform::Accessibility& owner) {
  const CFIndex count = CFArrayGetCount(array);
  for (CFIndex i = 0; i < count; ++i) {
    const void* item = CFArrayGetValueAtIndex(array, i);
    if (!item || CFGetTypeID(item) != AXUIElementGetTypeID()) return platform::OtherValue{};
  }
  std::vector<platform::ElementRef> elements;
  elements.reserve(static_cast<std::size_t>(count));
  for (CFIndex i = 0; i < count; ++i) {
    // The array's members are not ours: each reference gets a retain of its own.
    auto element = static_cast<AXUIElementRef>(CFRetain(CFArrayGetValueAtIndex(array, i)));
    elements.emplace_back(&owner, id_of(element));
  }
  return elements;
}

}  // namespace

platform::AXValue seam_value(CFTypeRef value, platform::Accessibility& owner) {
  if (!value) return std::monostate{};
  const CFTypeID type = CFGetTypeID(value);
  if (type == CFStringGetTypeID()) return utf8_of(static_cast<CFStringRef>(value));
  if (type == CFNumberGetTypeID()) return number_value(static_cast<CFNumberRef>(value));
  if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) != 0;
  if (type == AXValueGetTypeID()) return wrapped_value(static_cast<AXValueRef>(value));
  if (type == CFArrayGetTypeID()) return array_value(static_cast<CFArrayRef>(value), owner);
  return platform::OtherValue{};
}

platform::AXError slot_error(CFTypeRef slot) {
  if (!slot || CFGetTypeID(slot) == CFNullGetTypeID()) return platform::AXError::NoValue;
  if (CFGetTypeID(slot) != AXValueGetTypeID()) return platform::AXError::Success;
  const auto wrapped = static_cast<AXValueRef>(slot);
  if (AXValueGetType(wrapped) != kAXValueTypeAXError) return platform::AXError::Success;
  AXError error = kAXErrorFailure;
  if (!AXValueGetValue(wrapped, kAXValueTypeAXError, &error)) return platform::AXError::Failure;
  return static_cast<platform::AXError>(error);
}

}  // namespace korvane::macos
