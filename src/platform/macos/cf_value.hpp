#pragma once
// CoreFoundation values as the accessibility seam sees them.
#include <cstdint>

#include "platform/accessibility.hpp"
#include "platform/macos/frameworks.hpp"

namespace korvane::macos {

// An ElementRef's id carries the element's pointer.
inline std::uint64_t id_of(AXUIElementRef element) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(element));
}
inline AXUIElementRef element_of(std::uint64_t id) {
  return reinterpret_cast<AXUIElementRef>(static_cast<std::uintptr_t>(id));
}

// The seam's value for an attribute's value: a CFString as its UTF-8 text; a CFNumber as an
// integer when it converts to SInt64 without loss, else as a double; a CFBoolean; an AXValue
// point or size; a CFArray of elements as references (each retained anew for `owner`, which
// releases them); NULL as no value; anything else as OtherValue. `value` stays the caller's.
platform::AXValue seam_value(CFTypeRef value, platform::Accessibility& owner);

// What one slot of a multiple-attribute answer says about its attribute: an AXValue holding an
// AXError is that error, kCFNull is "no value", anything else is a value (Success).
platform::AXError slot_error(CFTypeRef slot);

}  // namespace korvane::macos
