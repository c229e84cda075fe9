/*
 * Runs the model itself: turns target definitions into trees of nodes, shows and leaves screens,
 * lays them out, and keeps the clock, the front application and the reference counts. The Impl
 * methods here take no lock; World's methods hold the mutex while they call them. Time moves in
 * advance_to(), which runs queued events; those queued here look their target up again by pid. A
 * screen change goes from move_on() to show(), which calls leave() first, and a target's
 * generation number tells a late event that its screen is gone. Nodes are registered in `live`, so
 * forget() must precede their destruction in a screen change.
 */
#include "sim/world.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sim/world_impl.hpp"

namespace korvane::sim {

using platform::AXError;

namespace {

// Row heights of the automatic layout, by role.
double row_height(const std::string& role) {
  if (role == "AXHeading") return 32;
  if (role == "AXButton") return 28;
  if (role == "AXTextField" || role == "AXPopUpButton") return 24;
  return 20;
}

double row_width(const std::string& role) {
  if (role == "AXHeading") return 640;
  if (role == "AXButton") return 120;
  if (role == "AXPopUpButton") return 220;
  return 320;
}

// The toolbar takes the top 48 of the window's height, so the web area starts at y 108 and is 752
// high. With the margin, a screen's first element lands at (120, 128).
constexpr double kWindowX = 100;
constexpr double kWindowY = 60;
constexpr double kWindowWidth = 900;
constexpr double kWindowHeight = 800;
constexpr double kMargin = 20;
constexpr double kGap = 8;

}  // namespace

// ---------------------------------------------------------------- Impl: basics

World::Impl::Impl(DesktopDef d, TimePoint s)
    : def(std::move(d)), start(s), now(s), trusted(def.trusted),
      latency(def.request_latency) {
  // Nothing copied yet, unless the desktop says what.
  if (!def.pasteboard.empty()) pasteboard = platform::PasteboardContents::of_text(def.pasteboard);
}

// Counts a change even when the new contents equal the old. The constructor sets the desktop's
// initial pasteboard directly, so that one is not counted.
void World::Impl::replace_pasteboard(platform::PasteboardContents contents) {
  pasteboard = contents.without_empty_items();
  ++pasteboard_changes;
}

double World::Impl::seconds(TimePoint t) const {
  return std::chrono::duration<double>(t - start).count();
}

// A negative delay counts as none, so no event is queued before `now`. The sequence number tells
// apart events due at the same moment.
void World::Impl::schedule(Duration after, std::function<void()> run) {
  queue.push(Event{now + std::max(after, Duration{0}), next_seq++, std::move(run)});
}

// Sets the clock to each event's own time before running it, so whatever the event schedules
// counts from that moment and still runs in this call if it falls due by `t`. From 0 to 10 s, an
// event at 3 s that schedules another 4 s later has it run at 7 s. A `t` in the past leaves the
// clock where it is.
void World::Impl::advance_to(TimePoint t) {
  while (!queue.empty() && queue.top().at <= t) {
    // Copied and popped before it runs, because run() may push new events and a reference to the
    // top would not survive that.
    Event event = queue.top();
    queue.pop();
    if (event.at > now) now = event.at;
    event.run();
  }
  if (t > now) now = t;
}

// Also finds a target that has quit, since its entry stays in the list; callers check `running`
// themselves.
Target* World::Impl::target(std::int32_t pid) {
  for (auto& t : targets)
    if (t->pid == pid) return t.get();
  return nullptr;
}

const Target* World::Impl::target(std::int32_t pid) const {
  for (const auto& t : targets)
    if (t->pid == pid) return t.get();
  return nullptr;
}

// `front` may hold the pid of an application that is no target, as bring_to_front() takes any pid;
// that gives null here.
Target* World::Impl::front_target() {
  if (!front) return nullptr;
  Target* t = target(*front);
  return t && t->running ? t : nullptr;
}

// The caller owns the node and sets its parent. `live` and the node's `def` are plain pointers, so
// the node must go through forget() before it is freed, and the target's definition must stay in
// place while the node exists.
std::unique_ptr<Node> World::Impl::make_node(Target& t, const ElementDef* d, std::string role,
                                             std::string title) {
  auto node = std::make_unique<Node>();
  node->id = next_id++;
  node->role = std::move(role);
  node->title = std::move(title);
  node->def = d;
  node->target = &t;
  live[node->id] = node.get();
  return node;
}

std::unique_ptr<Node> World::Impl::instantiate(Target& t, const ElementDef& d) {
  auto node = make_node(t, &d, d.role, d.title);
  node->description = d.description;
  node->value = d.value;
  // Controls defined without a value start as empty text or as 0 (unchecked); other roles keep no
  // value.
  if (std::holds_alternative<std::monostate>(node->value)) {
    if (d.role == "AXTextField" || d.role == "AXPopUpButton") node->value = std::string();
    if (d.role == "AXCheckBox" || d.role == "AXRadioButton") node->value = std::int64_t{0};
  }
  node->geometry = d.geometry;
  node->position_only = d.position_only;
  for (const auto& child : d.children) {
    auto c = instantiate(t, child);
    c->parent = node.get();
    node->children.push_back(std::move(c));
  }
  return node;
}

// Frees nothing: the ids of the node and its descendants just stop resolving in live_node().
// References clients still hold to them stay counted in `refs` until released. The target's focus
// and open menu are cleared here so that they don't point at a destroyed node.
void World::Impl::forget(Node& node) {
  for (auto& child : node.children) forget(*child);
  live.erase(node.id);
  Target& t = *node.target;
  if (t.focused == &node) t.focused = nullptr;
  if (t.open_menu == &node) t.open_menu = nullptr;
}

Node* World::Impl::live_node(ElementId id) {
  auto it = live.find(id);
  return it == live.end() ? nullptr : it->second;
}

// Adds one reference without checking that the id names anything.
ElementId World::Impl::hand_out(ElementId id) {
  ++refs[id];
  ++rec.counters.live_references;
  rec.counters.peak_live_references =
      std::max(rec.counters.peak_live_references, rec.counters.live_references);
  return id;
}

// ---------------------------------------------------------------- Impl: targets and screens

std::int32_t World::Impl::add_target(TargetDef d) {
  auto owned = std::make_unique<Target>();
  Target& t = *owned;
  t.def = std::move(d);
  // A pid of 0 asks for one to be chosen, passing over those already taken by targets.
  if (t.def.pid == 0) {
    while (target(next_pid)) ++next_pid;
    t.def.pid = next_pid++;
  }
  t.pid = t.def.pid;
  t.added_at = now;
  for (const auto& spell : t.def.busy) start_spell(t, spell.after, spell.length);
  t.web_tree = t.def.web_engine == WebEngine::WebKit;
  // A screen without an id goes by its heading, so resolve() can find it in its first pass.
  for (auto& screen : t.def.screens)
    if (screen.id.empty()) screen.id = screen.heading;

  // The window holds a toolbar group, with the banner if there is one, and the web area. show()
  // replaces only the web area's content, so the ids of the window, toolbar and banner outlast
  // screen changes.
  t.window = make_node(t, nullptr, "AXWindow", t.def.window_title);
  t.window->position = platform::Point{kWindowX, kWindowY};
  t.window->size = platform::Size{kWindowWidth, kWindowHeight};
  auto toolbar = make_node(t, nullptr, "AXGroup", "");
  if (!t.def.banner.empty()) {
    auto banner = make_node(t, nullptr, "AXHeading", t.def.banner);
    banner->position = platform::Point{kWindowX + kMargin, kWindowY + 8};
    banner->size = platform::Size{row_width("AXHeading"), 32};
    banner->parent = toolbar.get();
    toolbar->children.push_back(std::move(banner));
  }
  toolbar->position = platform::Point{kWindowX, kWindowY};
  toolbar->size = platform::Size{kWindowWidth, 48};
  toolbar->parent = t.window.get();
  t.window->children.push_back(std::move(toolbar));
  auto web = make_node(t, nullptr, "AXWebArea", "");
  web->position = platform::Point{kWindowX, kWindowY + 48};
  web->size = platform::Size{kWindowWidth, kWindowHeight - 48};
  web->parent = t.window.get();
  t.web_area = web.get();
  t.window->children.push_back(std::move(web));

  build_menu_bar(t);

  // `t` stays valid after the move, because the target itself lives on the heap and only its
  // owning pointer changes hands.
  targets.push_back(std::move(owned));
  if (t.def.frontmost) front = t.pid;
  if (!t.def.screens.empty()) {
    std::size_t first = 0;
    // A start name that matches no screen falls back to the first.
    if (!t.def.start.empty()) first = resolve(t, t.def.start).value_or(0);
    show(t, first);
  }
  if (t.def.quit_after) {
    const std::int32_t pid = t.pid;
    // The target may have quit in another way by then, hence the check when the event runs.
    schedule(*t.def.quit_after, [this, pid] {
      if (Target* q = target(pid); q && q->running) quit(*q);
    });
  }
  return t.pid;
}

// Ids win over headings, and the first match wins within each. If screen 0 has the heading "Start"
// and screen 1 the id "Start", while screen 0's id is something else, "Start" gives 1.
std::optional<std::size_t> World::Impl::resolve(const Target& t, std::string_view name) const {
  for (std::size_t i = 0; i < t.def.screens.size(); ++i)
    if (t.def.screens[i].id == name) return i;
  for (std::size_t i = 0; i < t.def.screens.size(); ++i)
    if (t.def.screens[i].heading == name) return i;
  return std::nullopt;
}

void World::Impl::clear_content(Target& t) {
  close_menu(t);
  // Forgotten while the nodes still exist; clearing the list destroys them.
  for (auto& child : t.web_area->children) forget(*child);
  t.web_area->children.clear();
}

// Closes the visit before the content goes, since the snapshot needs the screen's nodes. Calling
// it again with no screen shown, as show() does after a blank loading time, adds neither a second
// visit record nor a second history entry.
void World::Impl::leave(Target& t) {
  if (t.visit) {
    ScreenVisit& visit = rec.screens[*t.visit];
    snapshot(t, visit);
    visit.left_at = seconds(now);
    t.visit.reset();
  }
  clear_content(t);
  if (t.screen) {
    // Going back must not put the screen being left onto the history again; the flag serves for
    // one departure.
    if (t.going_back)
      t.going_back = false;
    else
      t.history.push_back(*t.screen);
  }
  t.screen.reset();
  // Makes pending transitions and automatic advances of the old screen do nothing when they fall
  // due.
  ++t.generation;
}

// `index` must be in range. Showing the current screen again counts as leaving it: its nodes are
// rebuilt with new ids and a new visit is recorded.
void World::Impl::show(Target& t, std::size_t index) {
  leave(t);
  const ScreenDef& screen = t.def.screens.at(index);
  auto content = make_node(t, nullptr, "AXGroup", "");
  content->parent = t.web_area;
  if (!screen.heading.empty()) {
    auto heading = make_node(t, nullptr, "AXHeading", screen.heading);
    heading->parent = content.get();
    content->children.push_back(std::move(heading));
  }
  for (const auto& element : screen.elements) {
    auto node = instantiate(t, element);
    node->parent = content.get();
    content->children.push_back(std::move(node));
  }
  t.web_area->children.push_back(std::move(content));
  t.screen = index;
  layout(t);

  ScreenVisit visit;
  visit.pid = t.pid;
  visit.screen_index = index;
  visit.heading = screen.heading;
  visit.shown_at = seconds(now);
  rec.screens.push_back(std::move(visit));
  // Kept as an index rather than a pointer, because the list of visits moves in memory as it
  // grows.
  t.visit = rec.screens.size() - 1;

  if (screen.busy) start_spell(t, screen.busy->after, screen.busy->length);
  if (screen.quit_after_shown && !t.quit_scheduled) {
    // Once: a screen shown again (Back, a stuck button) does not move the quit.
    t.quit_scheduled = true;
    const std::int32_t pid = t.pid;
    schedule(*screen.quit_after_shown, [this, pid] {
      if (Target* q = target(pid); q && q->running) quit(*q);
    });
  }
  if (screen.auto_advance) {
    const std::int32_t pid = t.pid;
    // Read after leave() has raised it, so it is this visit's own number: a later visit to the
    // same screen does not match it.
    const std::uint64_t generation = t.generation;
    schedule(*screen.auto_advance, [this, pid, generation, index] {
      Target* r = target(pid);
      if (!r || !r->running || r->generation != generation) return;
      const ScreenDef& s = r->def.screens[index];
      // Without a named destination the next screen follows. On the last screen, or with a name
      // that resolves to nothing, the target stays where it is.
      std::optional<std::size_t> to = s.auto_advance_to.empty()
                                          ? std::optional<std::size_t>(index + 1)
                                          : resolve(*r, s.auto_advance_to);
      if (to && *to < r->def.screens.size()) show(*r, *to);
    });
  }
}

namespace {

// `y` is the column's running position, advanced by each row placed. A heading at 128 (32 high,
// gap 8) puts a text field at 168 and leaves `y` at 200; a group around both gets the height 72,
// last gap included. An element with a position of its own takes no row, though its children still
// flow in the column. Nesting does not indent.
void layout_node(Node& node, double x, double& y) {
  const ElementDef* d = node.def;
  if (d && d->position) {
    node.position = d->position;
    node.size = d->size ? d->size : std::optional<platform::Size>(platform::Size{
                                        row_width(node.role), row_height(node.role)});
  }
  // A pop-up button is one row even when it has children, and these get no place here.
  const bool container = !node.children.empty() && node.role != "AXPopUpButton";
  if (container) {
    const double top = y;
    for (auto& child : node.children) layout_node(*child, x, y);
    if (!node.position) {
      node.position = platform::Point{x, top};
      node.size = platform::Size{kWindowWidth - 2 * kMargin, std::max(0.0, y - top)};
    }
  } else if (!node.position) {
    node.position = platform::Point{x, y};
    node.size = platform::Size{row_width(node.role), row_height(node.role)};
    y += row_height(node.role) + kGap;
  }
  // Dropped only after the row was counted, so an element that reports no geometry still leaves
  // its gap and its neighbours stay put.
  if (!node.geometry) {
    node.position.reset();
    node.size.reset();
  } else if (node.position_only) {
    node.size.reset();
  }
}

}  // namespace

void World::Impl::layout(Target& t) {
  double y = kWindowY + 48 + kMargin;
  for (auto& child : t.web_area->children) layout_node(*child, kWindowX + kMargin, y);
}

// Stays on the current screen when there is no destination or it is out of range. With a delay,
// the old screen either goes at once, leaving nothing shown until the event, or stays up until
// show() replaces it.
void World::Impl::move_on(Target& t, std::optional<std::size_t> destination) {
  if (!destination || *destination >= t.def.screens.size()) return;
  const Duration delay = t.def.transition_delay;
  if (delay <= Duration{0}) {
    show(t, *destination);
    return;
  }
  // A newer change supersedes one still pending (and a race of the screen being left).
  if (t.def.blank_while_loading)
    leave(t);
  else
    ++t.generation;
  const std::int32_t pid = t.pid;
  const std::uint64_t generation = t.generation;
  const std::size_t to = *destination;
  schedule(delay, [this, pid, generation, to] {
    Target* r = target(pid);
    if (r && r->running && r->generation == generation) show(*r, to);
  });
}

// Leaves the screen first, so that its visit gets its final values and time. The window and menu
// bar nodes are not destroyed, but their ids stop resolving.
void World::Impl::quit(Target& t) {
  leave(t);
  forget(*t.window);
  forget(*t.menubar);
  t.running = false;
  if (front == t.pid) front.reset();
}

// ---------------------------------------------------------------- World

World::World(DesktopDef def, TimePoint start) : impl_(std::make_unique<Impl>(std::move(def), start)) {
  // Taken out of the definition because add_target() gives each Target its own. The desktop's
  // windows then get the first handles: with two of them, the next add_window() answers 2.
  std::vector<TargetDef> initial = std::move(impl_->def.targets);
  impl_->def.targets.clear();
  for (auto& t : initial) impl_->add_target(std::move(t));
  for (const auto& w : impl_->def.windows) impl_->windows.push_back(Window{w});
}

World::~World() = default;

std::int32_t World::add_target(TargetDef def) {
  std::lock_guard lock(mutex_);
  return impl_->add_target(std::move(def));
}

std::vector<std::int32_t> World::running_pids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int32_t> pids;
  for (const auto& t : impl_->targets)
    if (t->running) pids.push_back(t->pid);
  return pids;
}

TimePoint World::now() const {
  std::lock_guard lock(mutex_);
  return impl_->now;
}

// Events run with the mutex held, so a scheduled function must call Impl's methods, not World's
// locking ones.
void World::advance_to(TimePoint t) {
  std::lock_guard lock(mutex_);
  impl_->advance_to(t);
}

void World::advance_by(Duration d) {
  std::lock_guard lock(mutex_);
  impl_->advance_to(impl_->now + d);
}

// The event may turn out to do nothing, if its screen or target is gone by then.
std::optional<TimePoint> World::next_event_time() const {
  std::lock_guard lock(mutex_);
  if (impl_->queue.empty()) return std::nullopt;
  return impl_->queue.top().at;
}

Duration World::request_latency() const {
  std::lock_guard lock(mutex_);
  return impl_->latency;
}

void World::set_request_latency(Duration latency) {
  std::lock_guard lock(mutex_);
  impl_->latency = latency;
}

// Each pid gets one id, made at the first request and reused, while each call adds a reference.
// The pid need not belong to a target. Ids come from the same counter as the nodes', so the two
// don't collide.
ElementId World::application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  // Making the application element sends nothing to the application: it is no request.
  auto it = m.app_by_pid.find(pid);
  ElementId id;
  if (it != m.app_by_pid.end()) {
    id = it->second;
  } else {
    id = m.next_id++;
    m.app_by_pid[pid] = id;
    m.app_ids[id] = pid;
  }
  return m.hand_out(id);
}

void World::retain(ElementId id, std::int64_t times) {
  std::lock_guard lock(mutex_);
  for (std::int64_t i = 0; i < times; ++i) impl_->hand_out(id);
}

// Releasing more than is held only raises `over_releases`: with 2 references and `times` 3, the
// live count falls by 2 and one over-release is recorded. The entry goes at zero, so it is looked
// up anew in each round.
void World::release(ElementId id, std::int64_t times) {
  std::lock_guard lock(mutex_);
  Impl& m = *impl_;
  for (std::int64_t i = 0; i < times; ++i) {
    auto it = m.refs.find(id);
    if (it == m.refs.end() || it->second <= 0) {
      ++m.rec.counters.over_releases;
      continue;
    }
    --m.rec.counters.live_references;
    if (--it->second == 0) m.refs.erase(it);
  }
}

// release() takes the mutex itself, so it has to return before the lock is taken here.
void World::release_abandoned(ElementId id) {
  release(id);
  std::lock_guard lock(mutex_);
  ++impl_->rec.counters.abandoned_references;
}

// A prompt is counted only when permission is missing, and does not change the answer.
bool World::is_process_trusted(bool prompt) {
  std::lock_guard lock(mutex_);
  if (prompt && !impl_->trusted) ++impl_->rec.counters.permission_prompts;
  return impl_->trusted;
}

bool World::trusted() const {
  std::lock_guard lock(mutex_);
  return impl_->trusted;
}

void World::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  impl_->trusted = trusted;
}

std::string World::pasteboard() const {
  std::lock_guard lock(mutex_);
  return impl_->pasteboard.plain_text();
}

void World::set_pasteboard(std::string text) {
  std::lock_guard lock(mutex_);
  impl_->replace_pasteboard(platform::PasteboardContents::of_text(text));
}

platform::PasteboardContents World::pasteboard_contents() const {
  std::lock_guard lock(mutex_);
  return impl_->pasteboard;
}

void World::set_pasteboard_contents(platform::PasteboardContents contents) {
  std::lock_guard lock(mutex_);
  impl_->replace_pasteboard(std::move(contents));
}

std::int64_t World::pasteboard_change_count() const {
  std::lock_guard lock(mutex_);
  return impl_->pasteboard_changes;
}

std::optional<std::int32_t> World::frontmost() const {
  std::lock_guard lock(mutex_);
  return impl_->front;
}

// The handle is an index into a list from which nothing is removed, so it stays valid.
World::WindowHandle World::add_window(WindowDef def) {
  std::lock_guard lock(mutex_);
  impl_->windows.push_back(Window{def});
  return impl_->windows.size() - 1;
}

// No definition hides the window but keeps its last one and its handle; a later definition shows
// it again. An unknown handle is ignored.
void World::update_window(WindowHandle window, std::optional<WindowDef> def) {
  std::lock_guard lock(mutex_);
  if (window >= impl_->windows.size()) return;
  Window& w = impl_->windows[window];
  w.shown = def.has_value();
  if (def) w.def = *def;
}

void World::bring_to_front(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  impl_->front = pid;
}

void World::send_to_back() {
  std::lock_guard lock(mutex_);
  impl_->front.reset();
}

void World::quit(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  if (Target* t = impl_->target(pid); t && t->running) impl_->quit(*t);
}

// Sets the number still to be refused; it does not add to what was left.
void World::refuse_reads(std::int32_t pid, int count) {
  std::lock_guard lock(mutex_);
  if (Target* t = impl_->target(pid); t && t->running) t->refused_reads = count;
}

void World::start_busy(std::int32_t pid, Duration length) {
  std::lock_guard lock(mutex_);
  if (Target* t = impl_->target(pid); t && t->running) impl_->start_spell(*t, Duration{0}, length);
}

// Empty also while a blank transition is pending, when no screen is set.
std::string World::current_heading(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  const Target* t = impl_->target(pid);
  if (!t || !t->running || !t->screen) return {};
  return t->def.screens[*t->screen].heading;
}

std::optional<std::size_t> World::current_screen(std::int32_t pid) const {
  std::lock_guard lock(mutex_);
  const Target* t = impl_->target(pid);
  if (!t || !t->running) return std::nullopt;
  return t->screen;
}

// Skips the target's transition delay. It still goes through leave(), so the visit is closed and a
// transition under way is cancelled.
bool World::show_screen(std::int32_t pid, std::string_view id_or_heading) {
  std::lock_guard lock(mutex_);
  Target* t = impl_->target(pid);
  if (!t || !t->running) return false;
  auto index = impl_->resolve(*t, id_or_heading);
  if (!index) return false;
  impl_->show(*t, *index);
  return true;
}

namespace {

// Searches depth first, a node before its children, and the first exact match wins.
Node* find_node(Node& node, std::string_view role, std::string_view title) {
  if (node.role == role && node.title == title) return &node;
  for (auto& child : node.children)
    if (Node* found = find_node(*child, role, title)) return found;
  return nullptr;
}

}  // namespace

// The id comes with a reference the caller must release. The window is searched before the menu
// bar; 0 means not found or not running.
ElementId World::find(std::int32_t pid, std::string_view role, std::string_view title) {
  std::lock_guard lock(mutex_);
  Target* t = impl_->target(pid);
  if (!t || !t->running) return 0;
  Node* node = find_node(*t->window, role, title);
  if (!node) node = find_node(*t->menubar, role, title);
  return node ? impl_->hand_out(node->id) : 0;
}

// Looks in the window alone and adds no reference. An empty answer may mean an empty value or no
// such element.
std::string World::value_text(std::int32_t pid, std::string_view role,
                              std::string_view title) const {
  std::lock_guard lock(mutex_);
  const Target* t = impl_->target(pid);
  if (!t || !t->running) return {};
  Node* node = find_node(*t->window, role, title);
  return node ? value_as_text(node->value) : std::string();
}

Record World::record() const {
  std::lock_guard lock(mutex_);
  return impl_->record();
}

// Takes no lock of its own: record() copies the record under the mutex, and the text is made from
// the copy afterwards.
std::string World::record_json() const { return sim::record_json(record()); }

Counters World::counters() const {
  std::lock_guard lock(mutex_);
  return impl_->rec.counters;
}

// A true bool and the integer 1 both read "1". No value, or a list of elements, gives empty text.
std::string value_as_text(const Value& value) {
  if (auto s = std::get_if<std::string>(&value)) return *s;
  if (auto i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (auto d = std::get_if<double>(&value)) return fmt::format("{}", *d);
  if (auto b = std::get_if<bool>(&value)) return *b ? "1" : "0";
  return {};
}

}  // namespace korvane::sim
