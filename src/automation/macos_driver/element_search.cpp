// Label search over a capture, and the text rendering used in error messages.
#include <fmt/format.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "support/quoted_text.hpp"

namespace korvane::driver {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

// Either text contains the other, for a non-empty element text.
bool overlaps(std::string_view element_text, std::string_view label) {
  return !element_text.empty() && (contains(element_text, label) || contains(label, element_text));
}

}  // namespace

std::string render_text(std::string_view text) { return text::quoted(text); }

std::string render_list(const std::vector<std::string>& items) { return text::quoted_list(items); }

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
