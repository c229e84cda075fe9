// On Linux the application drives the simulated desktop's processes: targets serve their
// accessibility trees over sockets, the pasteboard is the desktop directory's, and the tools
// (osascript, pbcopy, open) are the stand-ins that the launcher puts first on PATH. Child
// processes, time and paths are the real ones.
#include "platform/system_desktop.hpp"

#include "platform/linux/proc_paths.hpp"
#include "platform/posix/posix_processes.hpp"
#include "platform/posix/system_clock.hpp"
#include "platform/sim_client/desktop_pasteboard.hpp"
#include "platform/sim_client/remote_accessibility.hpp"
#include "platform/sim_client/remote_mouse_events.hpp"
#include "platform/sim_client/remote_own_window.hpp"

namespace korvane::platform {
namespace {

class LinuxDesktop final : public SystemDesktop {
 public:
  Platform& platform() override { return platform_; }

 private:
  sim_client::RemoteAccessibility accessibility_;
  sim_client::RemoteMouseEvents mouse_;
  PosixProcesses processes_;
  SystemClock clock_;
  ProcPaths paths_;
  sim_client::RemoteOwnWindow own_window_;
  sim_client::DesktopPasteboard pasteboard_;
  Platform platform_{accessibility_, mouse_, processes_, clock_, paths_, own_window_, pasteboard_};
};

}  // namespace

std::unique_ptr<SystemDesktop> make_system_desktop() { return std::make_unique<LinuxDesktop>(); }

}  // namespace korvane::platform
