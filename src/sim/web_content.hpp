#pragma once
// Filler shaped like the accessibility tree of a long web page: sections of nested groups
// holding static texts, with links and now and then a text field and a button. Large trees of
// this kind are what make a capture slow on a real target, so benchmarks and mirrors use it to
// give a screen realistic bulk.
#include <cstddef>
#include <vector>

#include "sim/definitions.hpp"

namespace korvane::sim {

// Exactly `count` elements, groups included, as top-level elements of a screen. None is a
// heading, so the screen's own heading still names it; every title is unique and none is a
// label the mirror gives a screen's own fields and buttons.
std::vector<ElementDef> web_content(std::size_t count);

}  // namespace korvane::sim
