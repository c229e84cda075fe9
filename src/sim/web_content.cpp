#include "sim/web_content.hpp"

#include <string>

#include <fmt/format.h>

namespace korvane::sim {

namespace {

// Hands out elements until the budget is spent.
class Generator {
 public:
  explicit Generator(std::size_t count) : left_(count) {}
  bool done() const { return left_ == 0; }

  std::vector<ElementDef> page() {
    std::vector<ElementDef> out;
    for (std::size_t s = 1; !done(); ++s) out.push_back(section(s));
    return out;
  }

 private:
  // A section: its title, paragraphs of text in wrapper groups (div > div > text), links, and
  // in every third section a comment field with its button.
  ElementDef section(std::size_t s) {
    ElementDef group = take("AXGroup", "");
    add(group, "AXStaticText", fmt::format("Section {}", s));
    for (std::size_t p = 1; p <= 6 && !done(); ++p) {
      ElementDef outer = take("AXGroup", "");
      ElementDef inner = done() ? ElementDef{} : take("AXGroup", "");
      for (std::size_t line = 1; line <= 3; ++line)
        add(inner, "AXStaticText", fmt::format("Section {} paragraph {} line {}", s, p, line));
      if (p % 2 == 0) add(inner, "AXLink", fmt::format("Read more about {}.{}", s, p));
      if (!inner.role.empty()) outer.children.push_back(std::move(inner));
      group.children.push_back(std::move(outer));
    }
    if (s % 3 == 0) {
      add(group, "AXTextField", fmt::format("Comment on section {}", s));
      add(group, "AXButton", fmt::format("Post comment {}", s));
    }
    return group;
  }

  ElementDef take(const char* role, std::string title) {
    --left_;
    ElementDef e;
    e.role = role;
    e.title = std::move(title);
    if (e.role == "AXButton") e.effect = ButtonEffect::Nothing;  // a page's own buttons
    return e;
  }

  void add(ElementDef& parent, const char* role, std::string title) {
    if (!done()) parent.children.push_back(take(role, std::move(title)));
  }

  std::size_t left_;
};

}  // namespace

std::vector<ElementDef> web_content(std::size_t count) { return Generator(count).page(); }

}  // namespace korvane::sim
