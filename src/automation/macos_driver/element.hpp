#pragma once
// One captured accessibility element. A capture is a list of these in depth-first order; each
// element owns one retained reference to the live element, released with the element.
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.hpp"

namespace korvane::driver {

struct Element {
  std::string role;
  std::string title;
  std::string value;
  std::string description;
  std::optional<platform::Point> position;
  std::optional<platform::Size> size;
  std::optional<platform::ElementRef> ax_ref;
};

using ElementList = std::vector<Element>;

}  // namespace korvane::driver
