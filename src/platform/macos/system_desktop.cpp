// On macOS the application drives the real desktop: the accessibility API, CoreGraphics events,
// the general pasteboard, child processes for the system's tools. With KORVANE_SIM_DIR set it
// rehearses against the simulated target programs and the simulated desktop's pasteboard instead
// (the simulated desktop runs on a Mac too), with the same processes, clock and paths.
#include "platform/system_desktop.hpp"

#include <cstdlib>

#include "platform/macos/mac_accessibility.hpp"
#include "platform/macos/mac_mouse_events.hpp"
#include "platform/macos/mac_pasteboard.hpp"
#include "platform/macos/mac_paths.hpp"
#include "platform/posix/posix_processes.hpp"
#include "platform/posix/system_clock.hpp"
#include "platform/sim_client/desktop_pasteboard.hpp"
#include "platform/sim_client/remote_accessibility.hpp"
#include "platform/sim_client/remote_mouse_events.hpp"
#include "platform/sim_client/remote_own_window.hpp"

namespace korvane::platform {
namespace {

template <class AccessibilityImpl, class MouseImpl, class OwnWindowImpl, class PasteboardImpl>
class MacDesktop final : public SystemDesktop {
 public:
  Platform& platform() override { return platform_; }

 private:
  AccessibilityImpl accessibility_;
  MouseImpl mouse_;
  PosixProcesses processes_;
  SystemClock clock_;
  macos::MacPaths paths_;
  OwnWindowImpl own_window_;
  PasteboardImpl pasteboard_;
  Platform platform_{accessibility_, mouse_, processes_, clock_, paths_, own_window_, pasteboard_};
};

bool rehearsing() {
  const char* dir = std::getenv("KORVANE_SIM_DIR");
  return dir && dir[0] != '\0';
}

}  // namespace

std::unique_ptr<SystemDesktop> make_system_desktop() {
  if (rehearsing())
    return std::make_unique<
        MacDesktop<sim_client::RemoteAccessibility, sim_client::RemoteMouseEvents,
                   sim_client::RemoteOwnWindow, sim_client::DesktopPasteboard>>();
  // The real window server knows where our window is; only the driver needs telling.
  return std::make_unique<MacDesktop<macos::MacAccessibility, macos::MacMouseEvents,
                                     platform::ReportedWindow, macos::MacPasteboard>>();
}

}  // namespace korvane::platform
