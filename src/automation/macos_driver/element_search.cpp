// Label search over a capture, and the text rendering used in error messages.
#include <cstdint>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "automation/macos_driver/macos_driver.hpp"

namespace korvane::driver {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Either text contains the other, for a non-empty element text.
bool overlaps(std::string_view element_text, std::string_view label) {
  return !element_text.empty() && (contains(element_text, label) || contains(label, element_text));
}

// Control, format, surrogate, private-use and unassigned code points, and separators other than
// the plain space, are written as escapes.
bool is_printable(UChar32 c) {
  if (c == ' ') return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_SPACE_SEPARATOR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return false;
    default:
      return true;
  }
}

void append_escaped(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {  // not UTF-8: shown as the replacement character
      out += "\xEF\xBF\xBD";
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (!is_printable(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
}

}  // namespace

std::string render_text(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  out += '"';
  return out;
}

std::string render_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += render_text(items[i]);
  }
  out += ']';
  return out;
}

Result<std::size_t> find_element(const ElementList& elements, std::string_view role,
                                 std::string_view label) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].role == role && elements[i].title == label) return i;
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].role == role && elements[i].description == label) return i;
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    if (e.role == role && (overlaps(e.title, label) || overlaps(e.description, label))) return i;
  }
  std::vector<std::string> available;
  for (const auto& e : elements) {
    if (available.size() == 10) break;
    if (e.role == role && !e.title.empty()) available.push_back(e.title);
  }
  return fail(fmt::format("{} not found: '{}'. Available: {}", role, label, render_list(available)));
}

std::vector<std::string> menu_item_titles(const ElementList& elements) {
  std::vector<std::string> titles;
  for (const auto& e : elements) {
    if (e.role == "AXMenuItem") titles.push_back(e.title);
  }
  return titles;
}

}  // namespace korvane::driver
