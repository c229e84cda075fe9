#pragma once
// The simulated desktop's model: target applications with live element trees, the frontmost
// application, the pasteboard, the accessibility trust state, a System Events interpreter and
// the stand-in tools, and a queue of events scheduled on model time (screen changes, races,
// quits, a granted permission).
//
// The model does no I/O and never reads a clock: time moves only through advance_to(), which
// runs every event due by then in time order. The in-process deployment (Desktop) advances it
// from a virtual clock; a process deployment advances it from a real-clock loop and serves the
// calls below from its own threads. One mutex guards everything, so any thread may call.
//
// Accessibility calls work on element ids. Every id handed out (application(), and the ids of an
// "AXChildren" list) carries one retain for the caller, to be given back with release(). Ids of
// elements that have gone (their screen was replaced, their menu closed, their application quit)
// answer InvalidUIElement (-25202) to every call. Ids are never reused.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ax_types.hpp"
#include "platform/pasteboard.hpp"
#include "sim/definitions.hpp"
#include "sim/record.hpp"
#include "sim/snapshot.hpp"

namespace korvane::sim {

// Model time at which a World starts unless told otherwise.
inline constexpr TimePoint kStartTime = TimePoint{} + std::chrono::hours(1);

struct Answer {
  platform::AXError error = platform::AXError::Failure;
  Value value;
};

// What a stand-in tool answered. `found` false: no such program here (the caller reports it as
// the system's "No such file or directory").
struct ToolResult {
  bool found = true;
  int exit_code = 0;
  std::string standard_output;
  std::string standard_error;
  Duration elapsed{0};  // how long the tool took on model time (the script's delays)
};

class World {
 public:
  explicit World(DesktopDef def = {}, TimePoint start = kStartTime);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Adds a running application; answers its pid (def.pid, or an assigned one from 4312 on).
  std::int32_t add_target(TargetDef def);
  // Pids of the applications still running, in the order added.
  std::vector<std::int32_t> running_pids() const;

  // --- time
  TimePoint now() const;
  // Runs every scheduled event due at or before `t`, in time order, and moves the model's time to
  // `t` (never backwards).
  void advance_to(TimePoint t);
  void advance_by(Duration d);
  // When the next scheduled event is due, if any (for a real-clock loop to sleep until).
  std::optional<TimePoint> next_event_time() const;
  Duration request_latency() const;
  void set_request_latency(Duration latency);

  // How long an accessibility request about `id` takes from its arrival, for a client that
  // waits at most `client_timeout` (its messaging timeout) for the answer. `times_out`: the
  // application does not answer in time (it is busy); the caller then answers CannotComplete
  // without making the request and counts it with count_timed_out_request(), or, for a press or
  // a set, hands it to perform_action_when_free() or set_bool_attribute_when_free(): the
  // application still handles the message once its spell is over, though nobody waits for the
  // answer any more. A press that runs a modal loop (TargetDef::modal_presses) lasts the whole
  // timeout.
  enum class RequestKind { Read, Act, Press };
  // A read refused at once (refuse_reads) comes back as `times_out` after only the latency.
  struct RequestTiming {
    Duration delay{0};
    bool times_out = false;
  };
  RequestTiming request_timing(ElementId id, RequestKind kind,
                               Duration client_timeout = kDefaultMessagingTimeout) const;
  void count_timed_out_request();
  void perform_action_when_free(ElementId id, std::string action);
  void set_bool_attribute_when_free(ElementId id, std::string attribute, bool value);

  // --- accessibility
  // The application element of `pid` (retained once); not a request, as making one sends
  // nothing to the application. An unknown pid gives an element that answers CannotComplete.
  ElementId application(std::int32_t pid);
  Answer copy_attribute(ElementId id, std::string_view attribute);
  // Several attributes in one request. An element that has gone answers InvalidUIElement for
  // every attribute, counted as one such answer.
  std::vector<Answer> copy_attributes(ElementId id, const std::vector<std::string>& attributes);
  platform::AXError perform_action(ElementId id, std::string_view action);
  platform::AXError set_bool_attribute(ElementId id, std::string_view attribute, bool value);
  // With `prompt`, a not-yet-trusted process counts a permission prompt.
  bool is_process_trusted(bool prompt);
  void retain(ElementId id, std::int64_t times = 1);
  void release(ElementId id, std::int64_t times = 1);
  // A release on behalf of a client that has gone; counted as abandoned.
  void release_abandoned(ElementId id);

  // --- input
  // A left click is a down/up pair: it acts on the element under the up point when that is the
  // element that was under the down point. Points are screen coordinates. Each event goes to
  // the topmost thing under its point: the frontmost target's open menu or menu bar, a floating
  // window, the frontmost target's window, a normal window. One that lands on another
  // application's window brings that application to the front, and the click reaches no target.
  void mouse_down(platform::Point point);
  void mouse_up(platform::Point point);

  // --- windows of other applications
  using WindowHandle = std::size_t;
  // Over the windows of its level placed so far.
  WindowHandle add_window(WindowDef def);
  // Moves the window or gives it another owner, keeping its place; nothing: it is hidden.
  void update_window(WindowHandle window, std::optional<WindowDef> def);

  // --- tools and scripts
  // pgrep, osascript, pbcopy and open as the driver runs them; anything else is not found.
  // `environment`: the variables the tool is started with (pbcopy and pbpaste take their text
  // encoding from the locale variables among them).
  ToolResult run_tool(const std::string& program, const std::vector<std::string>& args,
                      const std::string& standard_input = {},
                      const Environment& environment = {});
  // The System Events scripts the driver sends (bring to front, select-all-and-paste, Tab,
  // Escape); exit 1 with osascript's error text for anything else.
  ToolResult run_osascript(std::string_view script);

  // --- state, for tests and the simulator's control surface
  bool trusted() const;
  void set_trusted(bool trusted);
  // The pasteboard's plain text (its first item's, else ""); setting it leaves one item of
  // plain text, as pbcopy does.
  std::string pasteboard() const;
  void set_pasteboard(std::string text);
  // Every item with its types; setting them is a copy in some application.
  platform::PasteboardContents pasteboard_contents() const;
  void set_pasteboard_contents(platform::PasteboardContents contents);
  // Moves on with every change of the pasteboard.
  std::int64_t pasteboard_change_count() const;
  std::optional<std::int32_t> frontmost() const;  // absent: some other application
  void bring_to_front(std::int32_t pid);
  void send_to_back();                     // another application becomes frontmost
  void quit(std::int32_t pid);             // the application ends at once
  // The application stops answering from now on for `length` (a long task on its main thread).
  void start_busy(std::int32_t pid, Duration length);
  // The application's next `count` reads answer CannotComplete at once, without waiting out the
  // client's timeout: what an application does with a request it cannot complete right now
  // (an element it is rebuilding, a process on its way out), busy or not.
  void refuse_reads(std::int32_t pid, int count);
  // The heading of the screen now shown ("" while loading or after a quit).
  std::string current_heading(std::int32_t pid) const;
  // Position in the target's screens of the screen now shown (absent while loading / quit).
  std::optional<std::size_t> current_screen(std::int32_t pid) const;
  // Shows a screen at once, by id or heading (false when there is none).
  bool show_screen(std::int32_t pid, std::string_view id_or_heading);
  // Looks up a live element of the current screen (or open menu) by role and title; 0 if none.
  // Returns a retained id. For tests that act on elements directly.
  ElementId find(std::int32_t pid, std::string_view role, std::string_view title);
  // The text a live element's AXValue holds, rendered as text ("" when none).
  std::string value_text(std::int32_t pid, std::string_view role, std::string_view title) const;
  // What `pid` shows now, for a person watching the run; not an accessibility request.
  ScreenSnapshot screen_snapshot(std::int32_t pid) const;

  Record record() const;
  std::string record_json() const;
  Counters counters() const;

  struct Impl;

 private:
  mutable std::mutex mutex_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::sim
