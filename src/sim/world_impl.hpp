#pragma once
// Inside the World: live element nodes, targets and the event queue. Every function here runs
// with the World's mutex held.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/world.hpp"

namespace korvane::sim {

struct Target;

struct Node {
  ElementId id = 0;
  std::string role;
  std::string title;
  std::string description;
  Value value;
  bool geometry = true;
  bool position_only = false;
  std::optional<platform::Point> position;
  std::optional<platform::Size> size;
  std::vector<std::unique_ptr<Node>> children;
  Node* parent = nullptr;
  const ElementDef* def = nullptr;  // behaviour; absent for the structure the World adds
  Target* target = nullptr;
  bool all_selected = false;  // text fields: Command-A selected everything
  bool is_menu = false;       // an open pop-up menu
  bool in_menu_bar = false;   // a closed menu of the menu bar, or one of its items
  Node* menu_owner = nullptr; // the pop-up a menu belongs to
};

struct Target {
  TargetDef def;
  std::int32_t pid = 0;
  bool running = true;
  TimePoint added_at{};
  // Spells of not answering, on model time: the scripted ones, those of its screens, and those
  // a test starts.
  std::vector<std::pair<TimePoint, TimePoint>> spells;
  // Reads still to be refused at once with CannotComplete (World::refuse_reads).
  int refused_reads = 0;
  // Whether the web area shows its content to accessibility (see WebEngine), and what an
  // assistive client has set on the application to ask for it.
  bool web_tree = true;
  bool manual_accessibility = false;
  bool enhanced_user_interface = false;
  std::unique_ptr<Node> window;
  std::unique_ptr<Node> menubar;
  Node* web_area = nullptr;
  std::optional<std::size_t> screen;  // absent while loading or after a quit
  std::uint64_t generation = 0;       // changes with every screen change
  bool quit_scheduled = false;        // a screen's quit_after_shown has been set off
  std::vector<std::size_t> history;
  bool going_back = false;  // the next screen left is not remembered for Back
  Node* focused = nullptr;
  Node* open_menu = nullptr;
  std::map<const ElementDef*, int> presses;  // presses seen per button, for ignore_presses
  std::map<const ElementDef*, int> pastes;   // pastes seen per field, for refuse_pastes
  std::optional<std::size_t> visit;          // index in the record of the current visit
};

// A window of another application (not a target's).
struct Window {
  WindowDef def;
  bool shown = true;
};

// Where a click's point lands: an element of the frontmost target, a window of another
// application, or nothing of either.
struct Landing {
  Node* node = nullptr;
  const Window* window = nullptr;
};

struct World::Impl {
  explicit Impl(DesktopDef def, TimePoint start);

  DesktopDef def;
  TimePoint start;
  TimePoint now;
  std::vector<std::unique_ptr<Target>> targets;
  std::vector<Window> windows;  // later ones over earlier ones of the same level
  std::optional<std::int32_t> front;
  bool trusted = true;
  platform::PasteboardContents pasteboard;
  std::int64_t pasteboard_changes = 0;
  // Replaces the pasteboard's contents, as a copy in any application does.
  void replace_pasteboard(platform::PasteboardContents contents);
  Duration latency{0};
  std::int32_t next_pid = 4312;
  ElementId next_id = 1;
  std::unordered_map<ElementId, Node*> live;
  std::unordered_map<ElementId, std::int32_t> app_ids;  // application element -> pid
  std::map<std::int32_t, ElementId> app_by_pid;
  std::unordered_map<ElementId, std::int64_t> refs;
  Record rec;

  struct Event {
    TimePoint at;
    std::uint64_t seq;
    std::function<void()> run;
  };
  struct Later {
    bool operator()(const Event& a, const Event& b) const {
      return a.at != b.at ? a.at > b.at : a.seq > b.seq;
    }
  };
  std::priority_queue<Event, std::vector<Event>, Later> queue;
  std::uint64_t next_seq = 0;

  // Mouse state between down and up.
  bool mouse_is_down = false;
  ElementId down_hit = 0;
  bool down_elsewhere = false;  // the down landed on another application's window

  double seconds(TimePoint t) const;
  void schedule(Duration after, std::function<void()> run);
  void advance_to(TimePoint t);

  std::int32_t add_target(TargetDef def);
  Target* target(std::int32_t pid);
  const Target* target(std::int32_t pid) const;
  Target* front_target();
  // The application an element or application element belongs to (null: none, or quit).
  const Target* target_of(ElementId id) const;
  // When the busy spell the application is in at `t` ends (with the spells that follow it
  // without a break), if it is in one.
  std::optional<TimePoint> busy_until(const Target& t, TimePoint at) const;
  void start_spell(Target& t, Duration after, Duration length);

  // Tree.
  std::unique_ptr<Node> make_node(Target& t, const ElementDef* def, std::string role,
                                  std::string title);
  std::unique_ptr<Node> instantiate(Target& t, const ElementDef& def);
  void forget(Node& node);  // unregisters a subtree being destroyed
  Node* live_node(ElementId id);
  ElementId hand_out(ElementId id);  // retains once for the caller

  // Screens.
  std::optional<std::size_t> resolve(const Target& t, std::string_view name) const;
  void show(Target& t, std::size_t index);
  void leave(Target& t);
  void clear_content(Target& t);
  void layout(Target& t);
  void build_menu_bar(Target& t);  // menu_bar.cpp
  void move_on(Target& t, std::optional<std::size_t> destination);
  void quit(Target& t);
  void snapshot(const Target& t, ScreenVisit& visit) const;

  Answer copy_attribute(ElementId id, std::string_view attribute);
  // The application element's own attributes.
  Answer copy_application_attribute(Target& t, std::string_view attribute);
  platform::AXError set_application_attribute(Target& t, std::string_view attribute, bool value);
  // A press or a set on a live element, or on the application element `app` of `t`.
  platform::AXError perform(Node& node, std::string_view action);
  platform::AXError set_bool(Node& node, std::string_view attribute, bool value);
  // Runs `request` when the application of `id` is done with its spell: it handles a message
  // the client stopped waiting for.
  void when_free(ElementId id, std::function<void()> request);

  // Behaviour.
  platform::AXError press(Node& node, bool by_click);
  // Whether pressing `node` runs a modal loop in this application (TargetDef::modal_presses).
  bool modal_press(const Node& node) const;
  void press_button(Node& node, bool by_click);
  void open_menu(Node& popup);
  void close_menu(Target& t);
  void choose(Node& item);
  void toggle(Node& node);
  void focus(Node& node);
  void commit(Node& field);
  void key(std::string_view key, bool command);
  void type_text(std::string_view text);
  Landing land(platform::Point p);
  void bring_forward(const Window& window);  // a click on it activates its application
  void click(Node& node);

  // Tools.
  ToolResult osascript(std::string_view script);
  ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const Environment& environment);

  Record record() const;
};

bool is_focusable(const Node& node);
std::string value_as_text(const Value& value);

}  // namespace korvane::sim
