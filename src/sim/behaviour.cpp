// What the simulated application does when it is read, pressed, clicked or typed at.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "sim/field_format.hpp"
#include "sim/world.hpp"
#include "sim/world_impl.hpp"

namespace korvane::sim {

using platform::AXError;

namespace {

bool is_role(const Node& node, std::string_view role) { return node.role == role; }

}  // namespace

bool is_focusable(const Node& node) {
  return node.def && (is_role(node, "AXTextField") || is_role(node, "AXPopUpButton") ||
                      is_role(node, "AXCheckBox") || is_role(node, "AXRadioButton") ||
                      is_role(node, "AXButton"));
}

// ---------------------------------------------------------------- actions

void World::Impl::toggle(Node& node) {
  // The value keeps its type: a bool stays a bool, and an integer becomes 0 or 1, with any nonzero
  // counting as on. A value of another type counts as off and becomes the integer 1.
  if (auto b = std::get_if<bool>(&node.value))
    *b = !*b;
  else if (auto i = std::get_if<std::int64_t>(&node.value))
    *i = *i ? 0 : 1;
  else
    node.value = std::int64_t{1};
}

namespace {

void set_on(Value& value, bool on) {
  if (std::holds_alternative<bool>(value))
    value = on;
  else
    value = std::int64_t{on ? 1 : 0};
}

// Walks the whole subtree and switches off the group's other radio buttons. `except` is recognised
// by address, so a button with the same title and group is still cleared.
void clear_group(Node& node, const std::string& group, const Node& except) {
  if (&node != &except && node.role == "AXRadioButton" && node.def && node.def->group == group)
    set_on(node.value, false);
  for (auto& child : node.children) clear_group(*child, group, except);
}

}  // namespace

void World::Impl::press_button(Node& node, bool by_click) {
  Target& t = *node.target;
  const ElementDef& d = *node.def;
  ButtonPress press;
  press.pid = t.pid;
  press.screen = t.screen ? t.def.screens[*t.screen].heading : std::string();
  press.title = node.title;
  press.at = seconds(now);
  press.by_click = by_click;
  // Presses are counted per definition, not per node, so the count does not depend on this node
  // staying alive. With ignore_presses at 2, `seen` is 0 and 1 for the ignored presses and 2 for
  // the first that works.
  const int seen = t.presses[&d]++;
  press.ignored = seen < d.ignore_presses;
  // Recorded before the early return, so ignored presses and presses with no screen showing are in
  // the record too.
  rec.buttons.push_back(press);
  if (press.ignored || !t.screen) return;

  const std::size_t here = *t.screen;
  std::optional<std::size_t> to;
  switch (d.effect) {
    case ButtonEffect::Next:
      to = here + 1;
      break;
    case ButtonEffect::GoTo:
      to = resolve(t, d.goes_to);
      break;
    case ButtonEffect::Back:
      if (!t.history.empty()) {
        // Back uses up one history entry. With an empty history `to` stays empty, just as for
        // Nothing.
        to = t.history.back();
        t.history.pop_back();
        t.going_back = true;
      }
      break;
    case ButtonEffect::Nothing:
      break;
  }
  // `node` may be destroyed from here on.
  move_on(t, to);
}

platform::AXError World::Impl::press(Node& node, bool by_click) {
  Target& t = *node.target;
  if (node.role == "AXMenuItem" && node.in_menu_bar) {
    // A command of a closed menu: performed, as pressing it by accessibility does.
    if (node.title.empty() || !node.children.empty()) return AXError::ActionUnsupported;
    rec.menu_commands.push_back(MenuCommand{t.pid, node.title, seconds(now)});
    return AXError::Success;
  }
  if (node.role == "AXMenuItem") {
    // Only an item directly inside a pop-up menu can be chosen; this also guarantees the parent
    // that choose() dereferences.
    if (!node.parent || !node.parent->is_menu) return AXError::ActionUnsupported;
    // `node` is gone after this call, so nothing below may touch it.
    choose(node);
    return AXError::Success;
  }
  if (!node.def) return AXError::ActionUnsupported;
  if (node.role == "AXButton") {
    press_button(node, by_click);
  } else if (node.role == "AXPopUpButton") {
    // Pressing the owner of the open menu a second time closes it.
    if (t.open_menu && t.open_menu->menu_owner == &node)
      close_menu(t);
    else
      open_menu(node);
  } else if (node.role == "AXCheckBox") {
    toggle(node);
  } else if (node.role == "AXRadioButton") {
    // Pressing a radio button that is already on leaves it on. An empty group name links it to no
    // other button.
    set_on(node.value, true);
    if (!node.def->group.empty() && t.web_area) clear_group(*t.web_area, node.def->group, node);
  } else if (node.role == "AXTextField" && by_click) {
    focus(node);
  } else if (node.role == "AXLink") {
  } else {
    // Also the answer for a text field pressed without a click.
    return AXError::ActionUnsupported;
  }
  return AXError::Success;
}

// Builds the menu and its items as live nodes below the pop-up button. A target holds one open
// menu at a time, so an earlier one is closed first. The caller must have checked that `popup` has
// a definition.
void World::Impl::open_menu(Node& popup) {
  Target& t = *popup.target;
  close_menu(t);
  Node& host = t.def.menus == MenuPlacement::InWindow ? *t.window : popup;
  auto menu = make_node(t, nullptr, "AXMenu", "");
  menu->is_menu = true;
  menu->menu_owner = &popup;
  const double x = popup.position ? popup.position->x : 120;
  double y = popup.position && popup.size ? popup.position->y + popup.size->height
                                          : 200;  // a pop-up without geometry still opens
  const double top = y;
  // Items are stacked without gaps: for a button at y 300 with height 24 they start at 324, 346
  // and 368, and the menu around these three is 66 high.
  for (const auto& option : popup.def->options) {
    auto item = make_node(t, nullptr, "AXMenuItem", option);
    item->position = platform::Point{x, y};
    item->size = platform::Size{260, 22};
    item->parent = menu.get();
    y += 22;
    menu->children.push_back(std::move(item));
  }
  menu->position = platform::Point{x, top};
  menu->size = platform::Size{260, y - top};
  menu->parent = &host;
  // The raw pointer has to be taken before the move on the next line empties `menu`.
  t.open_menu = menu.get();
  host.children.push_back(std::move(menu));
}

void World::Impl::close_menu(Target& t) {
  Node* menu = t.open_menu;
  if (!menu) return;
  Node* host = menu->parent;
  // Must come before the erase below, which destroys the menu and its items.
  forget(*menu);
  t.open_menu = nullptr;
  auto& siblings = host->children;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [menu](const auto& c) { return c.get() == menu; }),
                 siblings.end());
}

void World::Impl::choose(Node& item) {
  Target& t = *item.target;
  // The owner and the title are read first because closing the menu frees the item. The pop-up
  // button itself survives, since close_menu removes only the menu.
  Node* popup = item.parent->menu_owner;
  std::string title = item.title;
  close_menu(t);  // destroys `item`
  if (popup) popup->value = std::move(title);
}

void World::Impl::focus(Node& node) {
  Target& t = *node.target;
  // Leaving a text field for another node commits it; focusing the same field again does not
  // reformat its text.
  if (t.focused && t.focused != &node && t.focused->role == "AXTextField") commit(*t.focused);
  t.focused = &node;
  node.all_selected = false;
}

void World::Impl::commit(Node& field) {
  if (!field.def) return;
  auto text = std::get_if<std::string>(&field.value);
  if (!text) return;
  *text = formatted(field.def->format, *text);
  field.all_selected = false;
}

namespace {

// Depth-first tree order is the Tab order. Open menus are skipped with everything in them.
void collect_focusable(Node& node, std::vector<Node*>& out) {
  if (node.is_menu) return;
  if (is_focusable(node)) out.push_back(&node);
  for (auto& child : node.children) collect_focusable(*child, out);
}

}  // namespace

void World::Impl::key(std::string_view name, bool command) {
  Target* t = front_target();
  if (!t) return;
  ++rec.counters.keystrokes;
  Node* f = t->focused;
  if (name == "escape") {
    close_menu(*t);
    return;
  }
  if (name == "tab") {
    if (f && f->role == "AXTextField") commit(*f);
    std::vector<Node*> order;
    collect_focusable(*t->web_area, order);
    if (order.empty()) return;
    auto it = std::find(order.begin(), order.end(), f);
    // With nothing focused, or a focus that is not in the list, Tab goes to the first element;
    // from the last one it wraps round to the first.
    t->focused = (it == order.end() || std::next(it) == order.end()) ? order.front() : *std::next(it);
    t->focused->all_selected = false;
    return;
  }
  if (!f || f->role != "AXTextField") return;
  auto text = std::get_if<std::string>(&f->value);
  if (!text) return;
  if (command && name == "a") {
    f->all_selected = true;
  } else if (command && name == "v") {
    // Counted per definition, like button presses. With refuse_pastes at 1 the first paste returns
    // here and the second goes through.
    const int seen = t->pastes[f->def]++;
    if (f->def && seen < f->def->refuse_pastes) return;
    // A selection is replaced by the paste; otherwise the text is added at the end, as there is no
    // caret position.
    if (f->all_selected)
      *text = pasteboard.plain_text();
    else
      *text += pasteboard.plain_text();
    f->all_selected = false;
  } else if (!command) {
    if (f->all_selected) text->clear();
    *text += std::string(name);
    f->all_selected = false;
  }
}

// ---------------------------------------------------------------- clicks

namespace {

// The right and bottom edges are outside, so a point on the border of two stacked menu items hits
// only the lower one. A node lacking a position or a size is never hit.
bool contains(const Node& node, platform::Point p) {
  if (!node.position || !node.size) return false;
  return p.x >= node.position->x && p.y >= node.position->y &&
         p.x < node.position->x + node.size->width && p.y < node.position->y + node.size->height;
}

// The last node in drawing order (depth first, later over earlier) that contains the point.
void topmost(Node& node, platform::Point p, Node*& best) {
  // Children are searched even when the parent does not contain the point, so an element outside
  // its group's frame, or in a group without geometry, can still be hit.
  if (contains(node, p)) best = &node;
  for (auto& child : node.children)
    if (!child->is_menu) topmost(*child, p, best);
}

}  // namespace

// Finds what a click at `p` hits by testing the layers from top to bottom and stopping at the
// first hit. The order of the blocks is the stacking order. Of the targets only the frontmost is
// searched; an empty result means nothing was hit.
Landing World::Impl::land(platform::Point p) {
  Target* t = front_target();
  if (t) {
    // An open pop-up menu and the menu bar lie above every floating window.
    if (t->open_menu) {
      Node* best = nullptr;
      for (auto& item : t->open_menu->children)
        if (contains(*item, p)) best = item.get();
      if (best) return {best};
      if (contains(*t->open_menu, p)) return {t->open_menu};
    }
    Node* best = nullptr;
    topmost(*t->menubar, p, best);
    if (best) return {best};
  }
  auto window_at = [&](WindowLevel level) -> const Window* {
    // Searched backwards because later windows lie over earlier ones of the same level.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
      if (it->shown && it->def.level == level && it->def.frame.contains(p)) return &*it;
    return nullptr;
  };
  if (const Window* w = window_at(WindowLevel::Floating)) return {nullptr, w};
  if (t) {
    Node* best = nullptr;
    topmost(*t->window, p, best);
    if (best) return {best};
  }
  if (const Window* w = window_at(WindowLevel::Normal)) return {nullptr, w};
  return {};
}

void World::Impl::bring_forward(const Window& window) {
  // Pid 0 names no application, so the front is cleared instead of being set to 0.
  if (window.def.pid != 0)
    front = window.def.pid;
  else
    front.reset();
}

void World::Impl::click(Node& node) {
  Target& t = *node.target;
  // The menu's owner is let through because press() closes the menu for it, and menu items because
  // they have to be chosen.
  if (t.open_menu && node.role != "AXMenuItem" && t.open_menu->menu_owner != &node) {
    // A click outside an open menu only dismisses it.
    close_menu(t);
    return;
  }
  if (node.role == "AXTextField" && node.def) {
    focus(node);
    return;
  }
  press(node, true);
}

}  // namespace korvane::sim
