#pragma once
// Text between UTF-8 and CFString.
#include <string>
#include <string_view>

#include "platform/macos/cf_owned.hpp"

namespace korvane::macos {

// A new CFString holding the text; empty when it is not valid UTF-8. Attribute and action names
// are made this way (the SDK's names for them are CFSTR macros, which we do not depend on).
CFOwned<CFStringRef> make_cf_string(std::string_view utf8);

// Every code unit of the string as UTF-8, embedded NULs included, at its exact length.
std::string utf8_of(CFStringRef string);

}  // namespace korvane::macos
