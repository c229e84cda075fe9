#pragma once
// The in-process deployment of the simulated desktop: a World behind the platform seams, on a
// virtual clock. Product code receives platform() and cannot tell it from the real desktop.
//
//   sim::Desktop desktop(sim::TargetBuilder().frontmost().screen("Start")
//                            .text_field("Name").button("Continue")
//                            .screen("Next").build());
//   driver::MacOSDriver driver(desktop.platform());
//   ...                                  // drive it; sleeps cost no real time
//   auto record = desktop.world().record();
//   EXPECT_EQ(record.counters.live_references, 0);  // every reference was released
//
// Accessibility: element ids map to the World's live elements; each ElementRef holds one retain.
// Every request first costs the World's request latency on the virtual clock.
// MouseEvents: down/up pairs become clicks at screen points.
// Processes: `pgrep -f TurboTax`, `osascript -e SCRIPT`, `pbcopy` and `open` are answered by
// the World without any child process; anything else goes to the fallback Processes when one
// is set, else fails like a missing program ("No such file or directory").
// Clock: now() is the World's time; sleep_for advances it at once, running whatever the model
// scheduled meanwhile in time order.
// Paths: the executable path the test chooses (none by default); a private runtime directory of
// the desktop's own, made on first use and removed with the desktop.
// Pasteboard: the World's, every item with its types; pbcopy and pbpaste share its plain text.
// OwnWindow: the application under test's floating window. What is reported there (by the test,
// or by the scenario's `app_window`) is a floating window of kApplicationPid in the World, so
// clicks that land on it reach no target and bring the application to the front.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/platform.hpp"
#include "sim/definitions.hpp"
#include "sim/world.hpp"

namespace korvane::sim {

// Scripted failures of the pasteboard seam, and the calls made to it.
struct PasteboardFaults {
  bool read_fails = false;
  bool write_fails = false;
};
struct PasteboardCalls {
  int reads = 0;
  int writes = 0;
};

// Scripted failures of the mouse seam.
struct MouseFaults {
  bool no_source = false;      // create_source fails
  bool no_down_event = false;  // creating the mouse-down event fails
  bool no_up_event = false;    // creating the mouse-up event fails
};

// The in-process desktop's pid for the application under test (the owner of its window).
inline constexpr std::int32_t kApplicationPid = 4000;

class Desktop {
 public:
  explicit Desktop(DesktopDef def = {});
  // A desktop with one target.
  explicit Desktop(TargetDef target);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  World& world();
  platform::Platform& platform();
  platform::Accessibility& accessibility();
  platform::MouseEvents& mouse();
  platform::Processes& processes();
  platform::Clock& clock();
  platform::Paths& paths();
  platform::OwnWindow& own_window();
  platform::Pasteboard& pasteboard();

  std::int32_t add_target(TargetDef target);
  // The pid of the first target added (0 when none).
  std::int32_t pid() const;

  void set_executable_path(std::optional<std::filesystem::path> path);
  // Programs the World does not answer go here (for example the real zip).
  void set_fallback_processes(platform::Processes* fallback);
  void set_mouse_faults(MouseFaults faults);
  void set_pasteboard_faults(PasteboardFaults faults);
  // Reads and writes through the pasteboard seam so far (not the tools pbcopy and pbpaste).
  PasteboardCalls pasteboard_calls();
  // The environment the application was started with, which the tools it runs inherit (the
  // locale decides pbcopy's encoding). Empty by default: an application opened from Finder.
  void set_application_environment(Environment environment);

  std::string record_json() const;

  // Runs `action` once the desktop's time has passed `delay` from now, whichever sleep gets there
  // (a pause of the product, a request's wait, a tool's delay): for tests that make something
  // happen in the middle of a call.
  void after(Duration delay, std::function<void()> action);

  struct Parts;

 private:
  std::unique_ptr<World> world_;
  std::int32_t first_pid_ = 0;
  std::unique_ptr<Parts> parts_;
};

}  // namespace korvane::sim
