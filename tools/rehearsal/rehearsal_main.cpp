// The rehearsal: a tax program's screens as real pages in a real web view (WKWebView on a Mac,
// WebKitGTK on Linux), for the application to be played against through a desktop's own
// accessibility API. The pages come from the simulated target's description (sim/page_html.hpp);
// the plan makes the page or the whole application busy, or quits (options.hpp).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <wx/wx.h>
#include <wx/webview.h>

#include "options.hpp"
#include "page_record.hpp"
#include "sim/page_html.hpp"
#include "support/file_io.hpp"
#include "timeline.hpp"

namespace {

using namespace korvane;
using namespace korvane::rehearsal;

std::atomic<bool> g_quit{false};
std::atomic<bool> g_write{false};

void on_quit_signal(int) { g_quit.store(true); }
void on_write_signal(int) { g_write.store(true); }

void install_signals() {
  struct sigaction quit {};
  quit.sa_handler = on_quit_signal;
  sigemptyset(&quit.sa_mask);
  ::sigaction(SIGTERM, &quit, nullptr);
  ::sigaction(SIGINT, &quit, nullptr);
  struct sigaction write {};
  write.sa_handler = on_write_signal;
  sigemptyset(&write.sa_mask);
  write.sa_flags = SA_RESTART;
  ::sigaction(SIGUSR1, &write, nullptr);
}

void say(const std::string& text) { std::fprintf(stderr, "TurboTaxRehearsal: %s\n", text.c_str()); }

std::string seconds_text(Duration d) { return fmt::format("{:.3f}", std::chrono::duration<double>(d).count()); }

class RehearsalApp : public wxApp {
 public:
  RehearsalApp(Options options, Rehearsal rehearsal)
      : options_(std::move(options)),
        rehearsal_(std::move(rehearsal)),
        timeline_(rehearsal_.plan),
        record_(static_cast<std::int32_t>(::getpid()), Clock::now()) {}

  bool OnInit() override {
    SetAppName("TurboTaxRehearsal");
    SetAppDisplayName("TurboTax Rehearsal");
    timeline_.start(Clock::now());

    frame_ = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(rehearsal_.target.window_title));
    view_ = wxWebView::New(wxWebViewBackendDefault);
    if (!view_ || !view_->Create(frame_, wxID_ANY, wxWebViewDefaultURLStr)) {
      say("the web view is not available");
      return false;
    }
    // Before any page exists, so that the first page's first message arrives.
    if (!view_->AddScriptMessageHandler(wxString::FromUTF8(std::string(sim::kPageMessageHandler)))) {
      say("the web view refused the page's message handler");
      return false;
    }
    view_->Bind(wxEVT_WEBVIEW_SCRIPT_MESSAGE_RECEIVED, &RehearsalApp::on_message, this);
    view_->Bind(wxEVT_WEBVIEW_NAVIGATING, &RehearsalApp::on_navigating, this);
    frame_->Bind(wxEVT_CLOSE_WINDOW, &RehearsalApp::on_close, this);
    plan_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { play_due(); });
    signal_timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { look_at_signals(); });

    if (options_.frame) {
      const auto& f = *options_.frame;
      frame_->SetSize(wxRect(static_cast<int>(f.origin.x), static_cast<int>(f.origin.y),
                             static_cast<int>(f.size.width), static_cast<int>(f.size.height)));
    } else {
      frame_->SetSize(wxSize(900, 720));
    }
    page_ = sim::page_html(rehearsal_.target);
    view_->SetPage(wxString::FromUTF8(page_), "about:blank");
    frame_->Show();
    frame_->Raise();
    SetTopWindow(frame_);
    signal_timer_.Start(100);
    arm_plan();
    return true;
  }

  int OnExit() override {
    write_record();
    return wxApp::OnExit();
  }

 private:
  void on_message(wxWebViewEvent& event) {
    const std::string text = event.GetString().utf8_string();
    auto taken = record_.take(text, Clock::now());
    if (!taken) {
      say(taken.error());
      return;
    }
    switch (taken->kind) {
      case PageEvent::Kind::Loaded:
        write_ready();
        break;
      case PageEvent::Kind::Shown:
        timeline_.screen_shown(taken->screen, Clock::now());
        arm_plan();
        break;
      case PageEvent::Kind::Left:
        timeline_.screen_left(taken->screen);
        arm_plan();
        break;
      case PageEvent::Kind::Commit:
        view_->RunScriptAsync(wxString::FromUTF8(answer_script(*taken)));
        break;
      case PageEvent::Kind::Values:
      case PageEvent::Kind::Press:
        break;
    }
  }

  // The page is generated whole; it goes nowhere.
  void on_navigating(wxWebViewEvent& event) {
    const std::string url = event.GetURL().utf8_string();
    if (url != "about:blank" && url.rfind("data:", 0) != 0) event.Veto();
  }

  void on_close(wxCloseEvent& event) {
    plan_timer_.Stop();
    signal_timer_.Stop();
    event.Skip();
  }

  void arm_plan() {
    plan_timer_.Stop();
    const auto next = timeline_.next();
    if (!next) return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    plan_timer_.StartOnce(static_cast<int>(std::max<long long>(1, wait)));
  }

  void play_due() {
    for (const Due& due : timeline_.take_due(Clock::now())) {
      switch (due.what) {
        case Happening::PageBusy:
          say("the page is busy for " + seconds_text(due.length) + " s");
          view_->RunScriptAsync(wxString::FromUTF8(
              fmt::format("window.rehearsal.hold({});", std::chrono::duration<double>(due.length).count())));
          break;
        case Happening::AppBusy:
          say("the application is busy for " + seconds_text(due.length) + " s");
          std::this_thread::sleep_for(due.length);
          break;
        case Happening::Quit:
          say("quitting as planned");
          quit();
          return;
      }
    }
    arm_plan();
  }

  void look_at_signals() {
    if (g_write.exchange(false)) write_record();
    if (g_quit.load()) quit();
  }

  void quit() {
    plan_timer_.Stop();
    signal_timer_.Stop();
    if (frame_) frame_->Destroy();
    frame_ = nullptr;
    ExitMainLoop();
  }

  void write_ready() {
    if (ready_written_ || options_.ready.empty()) return;
    ready_written_ = true;
    if (auto w = files::replace_file(options_.ready, fmt::format("{}\n", ::getpid()), 0600); !w) say(w.error());
  }

  void write_record() {
    if (options_.record.empty()) return;
    // What the user typed: the owner's alone.
    if (auto w = files::replace_file(options_.record, record_.json(Clock::now()) + "\n", 0600); !w)
      say(w.error());
  }

  Options options_;
  Rehearsal rehearsal_;
  Timeline timeline_;
  PageRecord record_;
  std::string page_;
  wxFrame* frame_ = nullptr;
  wxWebView* view_ = nullptr;
  wxTimer plan_timer_;
  wxTimer signal_timer_;
  bool ready_written_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  auto options = parse_options(args);
  if (!options) {
    say(options.error());
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto rehearsal = load_rehearsal(*options);
  if (!rehearsal) {
    say(rehearsal.error());
    return 2;
  }
#if defined(__linux__)
  // WebKitGTK's JavaScript engine takes SIGUSR1 for its collector unless told otherwise, and
  // SIGUSR1 is how the record is asked for.
  ::setenv("JSC_SIGNAL_FOR_GC", "12", 0);
#endif
  install_signals();
  auto* app = new RehearsalApp(std::move(*options), std::move(*rehearsal));
  wxApp::SetInstance(app);
  // wx takes no options of ours: give it the program's name alone.
  int wx_argc = 1;
  char* wx_argv[] = {argv[0], nullptr};
  return wxEntry(wx_argc, wx_argv);
}
