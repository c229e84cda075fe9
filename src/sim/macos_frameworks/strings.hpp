#pragma once
// Strings between the World's UTF-8 text and CFString.
#include <string>
#include <string_view>

#include "platform/macos/frameworks.hpp"

namespace korvane::sim::frameworks {

// A new CFString (one reference for the caller); ill-formed UTF-8 becomes U+FFFD, as the text an
// application shows is always well-formed.
CFStringRef make_string(std::string_view utf8);
// The UTF-8 text of a CFString (an unpaired surrogate becomes U+FFFD).
std::string string_text(CFStringRef string);

}  // namespace korvane::sim::frameworks
