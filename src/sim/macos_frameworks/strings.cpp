// CFString: UTF-16 inside, created from UTF-8 or ASCII bytes and read back as bytes, with the
// frameworks' counting (lengths in UTF-16 code units, conversions that stop where the buffer
// ends or a character cannot be converted).
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/macos_frameworks/objects.hpp"
#include "sim/macos_frameworks/strings.hpp"
#include "support/utf8.hpp"

namespace korvane::sim::frameworks {
namespace {

constexpr CFIndex kNotFound = -1;

std::u16string utf16_of(std::string_view valid_utf8) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(valid_utf8.data(), static_cast<int32_t>(valid_utf8.size())));
  return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()),
                        static_cast<std::size_t>(text.length()));
}

const __CFString& string_at(CFStringRef s, const char* caller) {
  const auto* string = as<__CFString>(s, caller);
  if (!string) terminate_with(std::string(caller) + " on an object that is not a string");
  return *string;
}

// Converts units [from, to) one character at a time. Answers the units converted; `bytes`
// receives what was written (when `out` is given, at most `capacity` bytes) or would be.
CFIndex convert(const std::u16string& units, std::size_t from, std::size_t to,
                CFStringEncoding encoding, UInt8 loss_byte, UInt8* out, CFIndex capacity,
                CFIndex& bytes) {
  std::size_t i = from;
  bytes = 0;
  while (i < to) {
    const std::size_t start = i;
    UChar32 c = 0;
    U16_NEXT(units.data(), i, to, c);
    const bool encodable = encoding == kCFStringEncodingUTF8 ? !U_IS_SURROGATE(c) : c < 0x80;
    uint8_t encoded[4];
    int32_t length = 0;
    if (encodable && encoding == kCFStringEncodingUTF8) {
      U8_APPEND_UNSAFE(encoded, length, c);
    } else if (encodable) {
      encoded[length++] = static_cast<uint8_t>(c);
    } else if (loss_byte != 0) {
      encoded[length++] = loss_byte;
    } else {
      i = start;
      break;
    }
    if (out && bytes + length > capacity) {
      i = start;
      break;
    }
    if (out) std::memcpy(out + bytes, encoded, static_cast<std::size_t>(length));
    bytes += length;
  }
  return static_cast<CFIndex>(i - from);
}

}  // namespace

CFStringRef make_string(std::string_view utf8) { return make<__CFString>(utf16_of(utf8::lossy(utf8))); }

std::string string_text(CFStringRef s) {
  const auto& units = string_at(s, "string_text").units;
  std::string text;
  icu::UnicodeString(false, reinterpret_cast<const UChar*>(units.data()),
                     static_cast<int32_t>(units.size()))
      .toUTF8String(text);
  return text;
}

}  // namespace korvane::sim::frameworks

using namespace korvane::sim::frameworks;

extern "C" {

CFTypeID CFStringGetTypeID(void) { return kStringType; }

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation) {
  if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
  std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(numBytes));
  if (encoding == kCFStringEncodingUTF8) {
    if (isExternalRepresentation && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!korvane::utf8::is_valid(text)) return nullptr;
    return make<__CFString>(utf16_of(text));
  }
  if (encoding == kCFStringEncodingASCII) {
    std::u16string units;
    for (unsigned char c : text) {
      if (c >= 0x80) return nullptr;
      units.push_back(c);
    }
    return make<__CFString>(std::move(units));
  }
  return nullptr;  // no other encoding here
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr,
                                      CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr),
                                 static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

CFIndex CFStringGetLength(CFStringRef theString) {
  return static_cast<CFIndex>(string_at(theString, "CFStringGetLength").units.size());
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
  if (length < 0) return kNotFound;
  if (encoding == kCFStringEncodingASCII) return length;
  if (encoding == kCFStringEncodingUTF8) return length > LONG_MAX / 3 ? kNotFound : length * 3;
  return kNotFound;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding,
                         UInt8 lossByte, Boolean, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  const auto& units = string_at(theString, "CFStringGetBytes").units;
  const auto size = static_cast<CFIndex>(units.size());
  if (range.location < 0 || range.length < 0 || range.location > size ||
      range.length > size - range.location) {
    terminate_with("CFStringGetBytes: range out of bounds");
  }
  if (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII) {
    if (usedBufLen) *usedBufLen = 0;
    return 0;
  }
  CFIndex bytes = 0;
  const CFIndex converted =
      convert(units, static_cast<std::size_t>(range.location),
              static_cast<std::size_t>(range.location + range.length), encoding, lossByte, buffer,
              buffer ? maxBufLen : 0, bytes);
  if (usedBufLen) *usedBufLen = bytes;
  return converted;
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  const auto& units = string_at(theString, "CFStringGetCString").units;
  if (!buffer || bufferSize <= 0) return false;
  if (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII) return false;
  CFIndex bytes = 0;
  const CFIndex converted = convert(units, 0, units.size(), encoding, 0,
                                    reinterpret_cast<UInt8*>(buffer), bufferSize - 1, bytes);
  if (converted != static_cast<CFIndex>(units.size())) return false;
  buffer[bytes] = '\0';
  return true;
}

}  // extern "C"
