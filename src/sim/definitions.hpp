#pragma once
// Plain descriptions of a simulated desktop: what a target application shows (screens of
// elements) and how it misbehaves. Builders, scenario files and mirror mode produce these; the
// World turns them into live element trees. Nothing here does any work.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/ax_types.hpp"

namespace korvane::sim {

using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::steady_clock::time_point;
using ElementId = std::uint64_t;
// Environment variables of a process, by name.
using Environment = std::map<std::string, std::string>;

// The value of an attribute as the model answers it. A list of elements carries ids, each already
// retained once for the caller.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, bool, platform::Point,
                           platform::Size, std::vector<ElementId>>;

// How a text field rewrites its text when it commits (on Tab).
enum class FieldFormat {
  Plain,     // kept as typed
  Currency,  // "1250", "$1,250" -> "1,250.00"
  Date,      // "01152025" -> "01/15/2025"
};

// What a button does when pressed or clicked.
enum class ButtonEffect {
  Next,    // the screen after this one in the target's order
  GoTo,    // the screen named by `goes_to` (its id, else the first with that heading)
  Back,    // the screen shown before this one
  Nothing  // pressing it has no effect beyond the record
};

// Where an open pop-up menu appears in the tree.
enum class MenuPlacement {
  InPopUp,   // an "AXMenu" child of the pop-up button
  InWindow,  // an "AXMenu" appended to the window's children
};

struct ElementDef {
  std::string role;  // "AXTextField", "AXButton", "AXGroup", ...
  std::string title;
  std::string description;
  Value value;  // initial AXValue; text fields default to "", check boxes and radios to 0
  // Geometry: laid out automatically unless given; `geometry` false answers no position and size.
  bool geometry = true;
  bool position_only = false;  // a position but no size
  std::optional<platform::Point> position;
  std::optional<platform::Size> size;
  std::vector<ElementDef> children;

  // Text fields.
  FieldFormat format = FieldFormat::Plain;
  int refuse_pastes = 0;  // the first N pastes leave the field unchanged
  // Pop-up buttons: the titles of the menu items, in order.
  std::vector<std::string> options;
  // Radio buttons: choosing one clears the others of the same group on the screen.
  std::string group;
  // Buttons.
  ButtonEffect effect = ButtonEffect::Next;
  std::string goes_to;
  int ignore_presses = 0;  // the first N presses or clicks do nothing (a click that does not take)
  // Scripted accessibility errors of this element (Success: none).
  platform::AXError press_error = platform::AXError::Success;
  platform::AXError focus_error = platform::AXError::Success;
};

// A while during which the application answers no accessibility request (a long task on its
// main thread): every request waits for the client's messaging timeout, then fails.
struct BusySpell {
  Duration after{0};   // from when the application was added (a screen's: from when it appears)
  Duration length{0};
};

struct ScreenDef {
  // Shown as the title of an "AXHeading" first on the screen; empty: the screen has no heading.
  std::string heading;
  // Names the screen for GoTo and start; defaults to the heading.
  std::string id;
  std::vector<ElementDef> elements;
  // A race: the screen moves on by itself this long after it appears.
  std::optional<Duration> auto_advance;
  std::string auto_advance_to;  // id or heading; empty: the next screen in order
  // A long task while the screen shows (a recalculation, a save): `after` counts from each time
  // the screen appears.
  std::optional<BusySpell> busy;
  // The application quits this long after the screen first appears (a user's Quit, a crash).
  std::optional<Duration> quit_after_shown;
};

// How long a client of the accessibility API waits for an answer unless it sets a messaging
// timeout of its own: about six seconds, as developers of accessibility clients observe it.
inline constexpr Duration kDefaultMessagingTimeout = std::chrono::seconds(6);


// Presses whose action runs a modal loop before it returns (a pop-up menu's tracking loop is the
// common case): the press does its work, but its request waits out the client's messaging
// timeout and answers CannotComplete.
enum class ModalPresses {
  None,
  PopUps,  // presses of pop-up buttons
  All,     // every press
};

// What renders the application's pages, which decides when their accessibility tree exists.
// WebKit views (and native applications) always expose it. Chromium-based views build it only
// after an assistive client asks, then a moment later: Electron when `AXManualAccessibility` is
// set on the application, Chromium when `AXEnhancedUserInterface` is (what VoiceOver sets).
// Until then the web area is empty. Native applications and WebKit reject both attributes.
enum class WebEngine { WebKit, Electron, Chromium };

struct TargetDef {
  std::int32_t pid = 0;  // 0: the World assigns one
  std::string command_line = "/Applications/TurboTax 2025.app/Contents/MacOS/TurboTax";
  std::string window_title = "TurboTax 2025";
  // A heading shown above every screen that never names one (for example "2025 TAXES").
  std::string banner;
  bool frontmost = false;  // keystrokes and clicks reach only the frontmost application
  // A button press moves on after this delay; meanwhile the content is blank (no heading) when
  // blank_while_loading holds, otherwise the old screen stays.
  Duration transition_delay = std::chrono::milliseconds(500);
  bool blank_while_loading = true;
  std::optional<Duration> quit_after;  // the application quits this long after it is added
  MenuPlacement menus = MenuPlacement::InPopUp;
  std::vector<BusySpell> busy;
  ModalPresses modal_presses = ModalPresses::None;
  WebEngine web_engine = WebEngine::WebKit;
  // How long after the attribute is set the web content's tree appears (Chromium-based engines).
  Duration web_tree_delay = std::chrono::milliseconds(300);
  // A helper process of the application (a renderer, an updater): its command line names the
  // application, but it has no windows and no menu bar of its own.
  bool helper = false;
  std::string start;  // id or heading of the first screen; empty: the first screen
  std::vector<ScreenDef> screens;
};

// How high a window of another application lies. A target's own window is a normal one; an open
// pop-up menu and the menu bar of the frontmost application lie above every floating window.
enum class WindowLevel {
  Normal,    // below the frontmost target's window, above the windows of targets behind it
  Floating,  // above every normal window (a window kept always on top)
};

// A window of an application that is not a target. A click that lands on it never reaches a
// target, and brings its application to the front.
struct WindowDef {
  std::int32_t pid = 0;  // its application; 0: one the desktop knows no pid of
  platform::Rect frame;
  WindowLevel level = WindowLevel::Floating;
};

struct DesktopDef {
  std::vector<TargetDef> targets;
  // Windows of other applications, later ones over earlier ones of the same level.
  std::vector<WindowDef> windows;
  // The floating window of the application under test, as its shell reports it (the in-process
  // desktop reports it through its own-window seam; a target program writes it for a headless
  // run, which has no window of its own).
  std::optional<platform::Rect> app_window;
  // Whether this process is trusted for accessibility at the start.
  bool trusted = true;
  // Opening the Accessibility settings address grants trust after this delay, as a user toggling
  // the switch would; absent: never.
  std::optional<Duration> grant_after_settings = std::chrono::seconds(2);
  std::string pasteboard;
  // Every accessibility request takes this long (slow answers).
  Duration request_latency{0};
};

}  // namespace korvane::sim
