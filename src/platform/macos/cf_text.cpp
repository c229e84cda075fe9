#include "platform/macos/cf_text.hpp"

namespace korvane::macos {

CFOwned<CFStringRef> make_cf_string(std::string_view utf8) {
  return CFOwned<CFStringRef>(CFStringCreateWithBytes(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
      static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false));
}

std::string utf8_of(CFStringRef string) {
  const CFRange whole{0, CFStringGetLength(string)};
  // First the size, then the bytes: the length is in UTF-16 units, not bytes.
  CFIndex needed = 0;
  CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false, nullptr, 0, &needed);
  std::string text(static_cast<std::size_t>(needed), '\0');
  CFIndex used = 0;
  CFStringGetBytes(string, whole, kCFStringEncodingUTF8, 0, false,
                   reinterpret_cast<UInt8*>(text.data()), needed, &used);
  text.resize(static_cast<std::size_t>(used));
  return text;
}

}  // namespace korvane::macos
