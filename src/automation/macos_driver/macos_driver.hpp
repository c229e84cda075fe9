#pragma once
// The only code that touches the target application: connection and permission, element
// capture and search, input primitives and screen actions. Everything goes through the
// platform seams; every pause through the Clock.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/guide/guide.hpp"
#include "automation/macos_driver/element.hpp"
#include "automation/macos_driver/outwait.hpp"
#include "platform/platform.hpp"
#include "support/result.hpp"

namespace korvane::driver {

// One action execute_screen carried out on the target, as the user's record of the entry.
struct ActionPerformed {
  std::size_t action_index = 0;  // position in the screen's actions
  guide::ActionType type = guide::ActionType::Type;
  std::string field;                       // the field's label, or the control's
  std::optional<std::string> typed;        // what was typed or chosen, after the value rules
  std::optional<std::string> shown;        // what the target showed when last read back
  std::chrono::system_clock::time_point at;  // when it was carried out
};

// What execute_screen learnt beyond success or failure.
struct ScreenFindings {
  // Every value was typed, and the verification failed only on fields it no longer found: the
  // screen was gone before the values could be checked, not seen wrong.
  bool values_typed_but_screen_gone = false;
  // Every value was entered and verified before the failure: only the navigation button's press,
  // or what it led to, is in doubt.
  bool values_entered = false;
  // Every action carried out, in order, including those before a failure.
  std::vector<ActionPerformed> performed;
};

// How a press went when its answer is all the caller has to judge it by.
enum class Pressed {
  Done,
  // CannotComplete: the action may well have been done (a modal loop inside it, or a busy
  // target that handles it later). The target has answered again since, so its effect can be
  // looked for now.
  MaybeDone,
};

class MacOSDriver {
 public:
  explicit MacOSDriver(platform::Platform& platform) : platform_(platform) {}

  std::optional<std::int32_t> pid() const { return pid_; }
  platform::Platform& platform() const { return platform_; }

  // Connection and permission.
  // Finds the application among the target's processes; one too busy to answer is asked until
  // it does, as a run asks every request.
  DriverResult<> connect();
  // Whether the connected target's process has ended since (once seen gone, always gone).
  bool target_quit();
  DriverResult<> activate();
  DriverResult<> run_applescript(const std::string& script);
  // Runs a System Events script that sends keystrokes: never once the target is known to have
  // quit, since they would reach whatever application is in front now.
  DriverResult<> send_keystrokes(std::string_view script);

  // Element capture.
  DriverResult<ElementList> get_elements();
  DriverResult<std::string> get_screen_heading();

  // Single reads that outwait a busy target. An answer, whatever its error code, is read by the
  // usual rules (anything but a value of the expected type reads as ""); a request the target
  // never answered fails with why (outwait.hpp).
  DriverResult<platform::AttributeResult> read(const platform::ElementRef& element,
                                         std::string_view attribute);
  DriverResult<std::string> read_text(const platform::ElementRef& element, std::string_view attribute);
  DriverResult<std::string> read_value_text(const platform::ElementRef& element);
  // Waits until the target answers a request again (after a press or a set it did not answer).
  DriverResult<> await_answer();
  // The waits of this driver: its clock, its run's stop request and its target's end.
  Outwait outwait();

  // Input primitives.
  DriverResult<> ax_press(const platform::ElementRef& element);
  // AXPress, answered: done, or maybe done (CannotComplete, the target answering again since);
  // other errors fail as ax_press does.
  DriverResult<Pressed> press(const platform::ElementRef& element);
  DriverResult<> ax_set_focused(const platform::ElementRef& element);
  // Refuses a point where our own window lies: the click would land on it (see OwnWindow).
  DriverResult<> cg_click(double x, double y);
  DriverResult<> click_element_cg(const Element& element);
  // Clicks an element that has a position and a size at its centre. Where our own window covers
  // the centre it presses the element by accessibility instead, or without a reference clicks
  // the largest part of it that the window leaves free; with neither it fails.
  DriverResult<> click_element_centre(const Element& element);
  DriverResult<> applescript_paste(const std::string& text);
  // Puts text on the general pasteboard with pbcopy ("" leaves it empty), in UTF-8 whatever our
  // locale, between the hooks below.
  DriverResult<> write_pasteboard(const std::string& text);
  // Told around every write to the general pasteboard (executor::PasteboardKeeper): before it,
  // with the text about to go there, and able to refuse it; after it, once pbcopy has run.
  struct PasteboardHooks {
    std::function<Result<>(std::string_view text)> before;
    std::function<void()> after;
  };
  void set_pasteboard_hooks(PasteboardHooks hooks) { pasteboard_hooks_ = std::move(hooks); }
  // Why a write to the pasteboard was refused, once one was: the run must end with it.
  const std::optional<std::string>& pasteboard_refused() const { return pasteboard_refused_; }

  // Performs the actions of one guide screen and presses its navigation button. `findings`,
  // when given, learns more of a failure than its message says.
  DriverResult<> execute_screen(const std::vector<guide::Action>& actions,
                          ScreenFindings* findings = nullptr);

  // Writes the failure bundle's files into `bundle_dir`.
  Result<> capture_debug_bundle(const std::filesystem::path& bundle_dir, const std::string& error,
                                const std::string& context);

  // A run's stop request, seen inside long operations (captures) so that they end early.
  void set_stop_flag(const std::atomic<bool>* stop) { stop_ = stop; }
  bool stop_requested() const { return stop_ && stop_->load(); }

 private:
  // Presses an element by accessibility in place of a click (it has a reference).
  DriverResult<> press_as_click(const Element& element);
  // Of the processes pgrep listed, the application (connect).
  DriverResult<std::int32_t> choose_process(const std::vector<std::int32_t>& pids);

  platform::Platform& platform_;
  std::optional<std::int32_t> pid_;
  const std::atomic<bool>* stop_ = nullptr;
  bool gone_ = false;
  PasteboardHooks pasteboard_hooks_;
  std::optional<std::string> pasteboard_refused_;
};

// Permission queries need no connected target.
bool check_permission(platform::Accessibility& accessibility);

// The processes whose command lines name the target (the application and its helpers), in the
// order pgrep lists them; none when it does not run. Asks nothing of the processes themselves,
// so it answers at once however busy the target is.
Result<std::vector<std::int32_t>> target_processes(platform::Processes& processes);
bool request_permission(platform::Accessibility& accessibility);

// How a capture reads the elements it visits. One request per element (role, title, value,
// description, children, position and size together) is what the driver uses: every request is
// a message to the target, and web content gives trees of thousands of elements. One request
// per attribute is the reference implementation the one-request capture is checked and
// measured against; nothing else uses it.
enum class CaptureReads { OneRequestPerElement, ReferencePerAttribute };

// The application's tree as get_elements answers it once connected: every top-level child of
// the application of `pid` walked depth first to depth 20, the ten kept roles recorded. A
// request the target does not answer is asked again as `outwait` says (by default not at all);
// one that stays unanswered ends the capture with why (outwait.hpp): the rest of the tree would
// cost one timeout per element. `stop` set ends it too, before its next request.
DriverResult<ElementList> capture_elements(platform::Accessibility& ax, std::int32_t pid,
                                     CaptureReads reads = CaptureReads::OneRequestPerElement,
                                     const std::atomic<bool>* stop = nullptr,
                                     const Outwait& outwait = {});

// Attribute readers.
std::string ax_get_string(platform::Accessibility& ax, const platform::ElementRef& element,
                          std::string_view attribute);
std::string ax_get_value_string(platform::Accessibility& ax, const platform::ElementRef& element);
std::vector<platform::ElementRef> ax_get_children(platform::Accessibility& ax,
                                                  const platform::ElementRef& element);

// The heading a capture shows: the last heading with a title other than "Select all that
// apply." and "2025 TAXES", else the first with a title, else "".
std::string screen_heading(const ElementList& elements);

// "AXPress failed: error {}" with the code.
std::string press_failure(platform::AXError error);

// Position in `elements` of the element of `role` labelled `label`, or the not-found message.
Result<std::size_t> find_element(const ElementList& elements, std::string_view role,
                                 std::string_view label);
// Titles of every "AXMenuItem" in list order, empty ones included.
std::vector<std::string> menu_item_titles(const ElementList& elements);

// ["a", "b"] with quotes, backslashes and control characters escaped.
std::string render_list(const std::vector<std::string>& items);
// One text written the same way, between double quotes.
std::string render_text(std::string_view text);

// The text typed for a Type action: sanitised, and without slashes in date fields.
std::string prepare_type_value_mac(const guide::Action& action);

// The area a click keeps out of: our own window's frame, when it has one, with a margin.
std::optional<platform::Rect> own_window_area(platform::OwnWindow& window);
// The centre of the largest part of `element` outside `cover`; nothing when `cover` hides all of
// it.
std::optional<platform::Point> uncovered_point(const platform::Rect& element,
                                               const platform::Rect& cover);

// Scripts sent through System Events.
inline constexpr std::string_view kPasteScript =
    "tell application \"System Events\"\n"
    "    keystroke \"a\" using command down\n"
    "    delay 0.05\n"
    "    keystroke \"v\" using command down\n"
    "    delay 0.05\n"
    "end tell";
inline constexpr std::string_view kTabScript = "tell application \"System Events\" to keystroke tab";
inline constexpr std::string_view kEscapeScript =
    "tell application \"System Events\" to key code 53";
std::string activate_script(std::int32_t pid);

}  // namespace korvane::driver
