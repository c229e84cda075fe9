// korvane-sim-viewer: a window that shows what a simulated target application shows, redrawn a
// few times a second, so that a person can watch a run on the simulated desktop.
//
//   korvane-sim-viewer [--pid PID] [--dir DIR] [--interval MS] [--geometry WxH+X+Y]
//
// Without --pid it watches the newest target with a socket in the simulated desktop's directory
// (DIR, else $KORVANE_SIM_DIR, else the default), and waits for one when there is none. It only
// reads: the snapshots it asks for are not accessibility requests and change nothing.
#include <wx/app.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/timer.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim_client/desktop_dir.hpp"
#include "screen_feed.hpp"
#include "screen_panel.hpp"
#include "screen_text.hpp"

namespace {

using namespace korvane::sim;
using viewer::kWindowTitle;
using viewer::ScreenPanel;

const char* kUsage =
    "usage: korvane-sim-viewer [--pid PID] [--dir DIR] [--interval MS] [--geometry WxH+X+Y]\n"
    "  --pid PID            the target to watch (default: the newest one in the directory)\n"
    "  --dir DIR            the simulated desktop's directory (default: $KORVANE_SIM_DIR)\n"
    "  --interval MS        how often to redraw (default 150)\n"
    "  --geometry WxH+X+Y   the window's size and place (default: 560x720 at the left edge,\n"
    "                       narrower when the display has no room beside a centred window)\n";

struct Options {
  std::optional<std::int32_t> pid;
  std::filesystem::path dir;
  int interval_ms = 150;
  std::optional<wxRect> geometry;
};

template <class T>
bool parse_number(const std::string& text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

std::optional<wxRect> parse_geometry(const std::string& text) {
  int w = 0, h = 0, x = 0, y = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%dx%d+%d+%d%c", &w, &h, &x, &y, &tail) != 4 || w < 200 ||
      h < 200) {
    return std::nullopt;
  }
  return wxRect(x, y, w, h);
}

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  o.dir = korvane::sim_client::desktop_path();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--pid" && has_value) {
      std::int32_t pid = 0;
      if (!parse_number(argv[++i], pid) || pid <= 0) return std::nullopt;
      o.pid = pid;
    } else if (a == "--dir" && has_value) {
      o.dir = argv[++i];
    } else if (a == "--interval" && has_value) {
      if (!parse_number(argv[++i], o.interval_ms) || o.interval_ms < 20) return std::nullopt;
    } else if (a == "--geometry" && has_value) {
      o.geometry = parse_geometry(argv[++i]);
      if (!o.geometry) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return o;
}

// Beside a window centred on the display (the application's), when there is room for it.
wxRect default_geometry() {
  const wxRect area = wxDisplay(0u).GetClientArea();
  constexpr int kCentredWidth = 480;
  const int room = (area.width - kCentredWidth) / 2 - 8;
  const int width = std::min(560, std::max(400, room));
  const int height = std::min(720, area.height);
  return wxRect(area.x, area.y, width, height);
}

class ViewerFrame : public wxFrame {
 public:
  explicit ViewerFrame(const Options& o)
      : wxFrame(nullptr, wxID_ANY, kWindowTitle), feed_(o.dir, o.pid), timer_(this) {
    panel_ = new ScreenPanel(this, o.dir);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(panel_, 1, wxEXPAND);
    SetSizer(sizer);
    const wxRect g = o.geometry ? *o.geometry : default_geometry();
    SetClientSize(g.GetSize());
    Move(g.GetPosition());
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { tick(); });
    tick();
    timer_.Start(o.interval_ms);
  }

 private:
  void tick() {
    const viewer::FeedState& state = feed_.poll();
    panel_->show(state);
    const wxString title = wxString::FromUTF8(viewer::window_title(state));
    if (title != GetTitle()) SetTitle(title);
  }

  viewer::ScreenFeed feed_;
  wxTimer timer_;
  viewer::ScreenPanel* panel_ = nullptr;
};

class ViewerApp : public wxApp {
 public:
  explicit ViewerApp(Options o) : options_(std::move(o)) {}
  bool OnInit() override {
    auto* frame = new ViewerFrame(options_);
    // Someone is operating the application beside it: never take the keyboard from it.
    frame->ShowWithoutActivating();
    return true;
  }

 private:
  Options options_;
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
#if defined(__WXGTK__)
  // GTK needs an X or Wayland display; a Mac always has its own.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland)) {
    std::fputs("korvane-sim-viewer: there is no display to open a window on (DISPLAY is not set)\n",
               stderr);
    return 1;
  }
#endif
  wxApp::SetInstance(new ViewerApp(std::move(*options)));
  int wx_argc = 1;
  return wxEntry(wx_argc, argv);
}
