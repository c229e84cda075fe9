// korvane-sim-target: one simulated target application as a process on the real clock.
//
//   korvane-sim-target (--scenario FILE | --mirror GUIDE.json [fault options]) [options]
//
// It serves accessibility requests, clicks and keystrokes on <desktop>/<pid>.sock and writes
// its record (JSON) to --record FILE on request and when it ends. Its command line always holds
// the application name, so that a process search for the target's name finds it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "automation/guide/guide.hpp"
#include "platform/sim_client/desktop_dir.hpp"
#include "sim/mirror.hpp"
#include "sim/option_values.hpp"
#include "sim/scenario.hpp"
#include "sim/target_server.hpp"
#include "sim/world.hpp"

namespace {

using namespace korvane;
using namespace korvane::sim;

constexpr const char* kDefaultName = "TurboTax Desktop (simulated)";
constexpr const char* kTargetWord = "TurboTax";

std::atomic<bool> g_stop{false};

void on_signal(int) { g_stop.store(true); }

const char* kUsage =
    "usage: korvane-sim-target (--scenario FILE | --mirror GUIDE.json | --helper) [options]\n"
    "  --helper                 a helper process of the application (a renderer, an updater):\n"
    "                           its command line names the application, but it has no windows\n"
    "  --app-name NAME          the application's name (must contain \"TurboTax\")\n"
    "  --record FILE            write the record of what happened here (JSON)\n"
    "  --frontmost              start in front of every other application\n"
    "  --untrusted              the application under test starts without accessibility access\n"
    "  --grant-delay SECONDS    opening the Accessibility settings grants access after this\n"
    "                           long (\"never\": it never does)\n"
    "  --latency SECONDS        every accessibility request takes this long, to the\n"
    "                           microsecond (0.0001: 100 us)\n"
    "  --floating-window X,Y,WIDTH,HEIGHT\n"
    "                           the application under test has its always-on-top window here\n"
    "                           (for a headless run, which has none): clicks that land on it\n"
    "                           never reach the target and bring that application to the front\n"
    "  --busy AFTER:SECONDS     from AFTER seconds on, the application answers no accessibility\n"
    "                           request for SECONDS (each waits the client's messaging timeout,\n"
    "                           then fails with -25204); may be given more than once\n"
    "  --modal-presses popups|all\n"
    "                           pressing a pop-up (or anything) runs a modal loop: the press\n"
    "                           does its work but answers -25204 after the messaging timeout\n"
    "  --web-engine webkit|electron|chromium\n"
    "                           what renders the pages: an Electron or Chromium view shows its\n"
    "                           content to accessibility only once AXManualAccessibility (Electron)\n"
    "                           or AXEnhancedUserInterface (Chromium) is set on the application\n"
    "  --web-tree-delay SECONDS how long after that the content appears (default 0.3)\n"
    "mirror faults (screen positions count from 0 over the whole guide):\n"
    "  --stuck N:K              the buttons of screen N ignore their first K presses\n"
    "  --race N:SECONDS         screen N moves on by itself after SECONDS\n"
    "  --busy-screen N:AFTER:SECONDS\n"
    "                           AFTER seconds after screen N appears, the application answers no\n"
    "                           accessibility request for SECONDS\n"
    "  --interstitial N         an average trading price screen comes before screen N\n"
    "  --drop N                 screen N never appears\n"
    "  --missing-option N       the pop-ups of screen N lack the wanted option\n"
    "  --refuse-pastes N:K      the text fields of screen N refuse their first K pastes\n"
    "  --transition-delay SECONDS  how long a button takes to show the next screen\n"
    "  --keep-while-loading     the old screen stays up while the next one loads (default:\n"
    "                           the content is empty meanwhile)\n"
    "  --quit-after SECONDS     the application quits after SECONDS\n"
    "  --quit-screen N:AFTER    the application quits AFTER seconds after screen N appears\n"
    "  --filler N               every screen also shows N elements of web content (nested\n"
    "                           groups, texts, links, a few fields and buttons) after its own\n";

struct Options {
  std::string name = kDefaultName;
  std::string scenario;
  std::string mirror;
  std::string record;
  bool frontmost = false;
  bool untrusted = false;
  std::optional<std::optional<double>> grant_delay;  // outer: given; inner empty: never
  std::optional<double> latency;
  std::optional<platform::Rect> app_window;
  MirrorOptions faults;
  bool helper = false;
  std::vector<BusySpell> busy;
  ModalPresses modal_presses = ModalPresses::None;
  std::optional<WebEngine> web_engine;
  std::optional<double> web_tree_delay;
};

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return fail(fmt::format("{} needs a value", a));
      return args[++i];
    };
    auto with = [&](auto apply) -> Result<> {
      auto v = value();
      if (!v) return fail(v.error());
      return apply(*v);
    };
    Result<> r;
    if (a == "--app-name") {
      r = with([&](const std::string& v) -> Result<> { o.name = v; return {}; });
    } else if (a == "--scenario") {
      r = with([&](const std::string& v) -> Result<> { o.scenario = v; return {}; });
    } else if (a == "--mirror") {
      r = with([&](const std::string& v) -> Result<> { o.mirror = v; return {}; });
    } else if (a == "--record") {
      r = with([&](const std::string& v) -> Result<> { o.record = v; return {}; });
    } else if (a == "--frontmost") {
      o.frontmost = true;
    } else if (a == "--helper") {
      o.helper = true;
    } else if (a == "--busy") {
      r = with([&](const std::string& v) -> Result<> {
        auto spell = parse_spell(v);
        if (!spell) return fail(spell.error());
        o.busy.push_back(*spell);
        return {};
      });
    } else if (a == "--busy-screen") {
      r = with([&](const std::string& v) -> Result<> {
        auto p = split_pair(v);
        if (!p) return fail(p.error());
        auto spell = parse_spell(p->second);
        if (!spell) return fail(spell.error());
        o.faults.busy_screens[p->first] = *spell;
        return {};
      });
    } else if (a == "--quit-screen") {
      r = with([&](const std::string& v) -> Result<> {
        auto p = split_pair(v);
        if (!p) return fail(p.error());
        auto after = parse_seconds(p->second);
        if (!after) return fail(after.error());
        o.faults.quit_screens[p->first] = seconds(*after);
        return {};
      });
    } else if (a == "--web-engine") {
      r = with([&](const std::string& v) -> Result<> {
        if (v == "webkit") o.web_engine = WebEngine::WebKit;
        else if (v == "electron") o.web_engine = WebEngine::Electron;
        else if (v == "chromium") o.web_engine = WebEngine::Chromium;
        else return fail(fmt::format("--web-engine takes webkit, electron or chromium, not {}", v));
        return {};
      });
    } else if (a == "--web-tree-delay") {
      r = with([&](const std::string& v) -> Result<> {
        auto s = parse_seconds(v);
        if (!s) return fail(s.error());
        o.web_tree_delay = *s;
        return {};
      });
    } else if (a == "--modal-presses") {
      r = with([&](const std::string& v) -> Result<> {
        if (v == "popups") o.modal_presses = ModalPresses::PopUps;
        else if (v == "all") o.modal_presses = ModalPresses::All;
        else return fail(fmt::format("--modal-presses takes popups or all, not {}", v));
        return {};
      });
    } else if (a == "--untrusted") {
      o.untrusted = true;
    } else if (a == "--grant-delay") {
      r = with([&](const std::string& v) -> Result<> {
        if (v == "never") {
          o.grant_delay = std::optional<double>();
          return {};
        }
        auto s = parse_seconds(v);
        if (!s) return fail(s.error());
        o.grant_delay = std::optional<double>(*s);
        return {};
      });
    } else if (a == "--latency") {
      r = with([&](const std::string& v) -> Result<> {
        auto s = parse_seconds(v);
        if (!s) return fail(s.error());
        o.latency = *s;
        return {};
      });
    } else if (a == "--floating-window") {
      r = with([&](const std::string& v) -> Result<> {
        auto frame = parse_frame(v);
        if (!frame) return fail(frame.error());
        o.app_window = *frame;
        return {};
      });
    } else if (a == "--stuck" || a == "--refuse-pastes") {
      r = with([&](const std::string& v) -> Result<> {
        auto p = split_pair(v);
        if (!p) return fail(p.error());
        auto k = parse_index(p->second);
        if (!k) return fail(k.error());
        auto& map = a == "--stuck" ? o.faults.stuck_buttons : o.faults.refused_pastes;
        map[p->first] = static_cast<int>(*k);
        return {};
      });
    } else if (a == "--race") {
      r = with([&](const std::string& v) -> Result<> {
        auto p = split_pair(v);
        if (!p) return fail(p.error());
        auto s = parse_seconds(p->second);
        if (!s) return fail(s.error());
        o.faults.races[p->first] = seconds(*s);
        return {};
      });
    } else if (a == "--interstitial" || a == "--drop" || a == "--missing-option") {
      r = with([&](const std::string& v) -> Result<> {
        auto n = parse_index(v);
        if (!n) return fail(n.error());
        auto& set = a == "--interstitial" ? o.faults.interstitials_before
                    : a == "--drop"       ? o.faults.dropped
                                          : o.faults.missing_options;
        set.insert(*n);
        return {};
      });
    } else if (a == "--keep-while-loading") {
      o.faults.blank_while_loading = false;
    } else if (a == "--filler") {
      r = with([&](const std::string& v) -> Result<> {
        auto n = parse_index(v);
        if (!n) return fail(fmt::format("not a number of elements: {}", v));
        o.faults.filler_elements = *n;
        return {};
      });
    } else if (a == "--transition-delay" || a == "--quit-after") {
      r = with([&](const std::string& v) -> Result<> {
        auto s = parse_seconds(v);
        if (!s) return fail(s.error());
        if (a == "--quit-after") o.faults.quit_after = seconds(*s);
        else o.faults.transition_delay = seconds(*s);
        return {};
      });
    } else {
      r = fail(fmt::format("unknown option {}", a));
    }
    if (!r) return fail(r.error());
  }
  if ((o.helper ? 1 : 0) + (o.scenario.empty() ? 0 : 1) + (o.mirror.empty() ? 0 : 1) != 1) {
    return fail("give exactly one of --scenario, --mirror and --helper");
  }
  if (o.name.find(kTargetWord) == std::string::npos) {
    return fail(fmt::format("the application name must contain \"{}\"", kTargetWord));
  }
  return o;
}

Result<DesktopDef> desktop_def(const Options& o) {
  DesktopDef def;
  if (o.helper) {
    TargetDef helper;
    helper.helper = true;
    def.targets.push_back(std::move(helper));
  } else if (!o.scenario.empty()) {
    auto loaded = load_scenario(o.scenario);
    if (!loaded) return fail(loaded.error());
    def = std::move(*loaded);
    if (def.targets.empty()) return fail("the scenario has no target");
    if (def.targets.size() > 1) {
      std::fprintf(stderr, "korvane-sim-target: serving the first of %zu targets\n",
                   def.targets.size());
      def.targets.resize(1);
    }
  } else {
    auto text = sim_client::read_whole_file(o.mirror);
    if (!text) return fail(fmt::format("cannot read {}", o.mirror));
    auto guide = guide::read_guide(*text);
    if (!guide) return fail(fmt::format("{}: {}", o.mirror, guide.error()));
    def.targets.push_back(mirror_target(*guide, o.faults));
  }
  if (o.untrusted) def.trusted = false;
  if (o.grant_delay) {
    def.grant_after_settings =
        *o.grant_delay ? std::optional<Duration>(seconds(**o.grant_delay)) : std::nullopt;
  }
  if (o.latency) def.request_latency = seconds(*o.latency);
  if (o.app_window) def.app_window = o.app_window;
  TargetDef& target = def.targets.front();
  if (o.frontmost) target.frontmost = true;
  if (!o.busy.empty()) target.busy = o.busy;
  if (o.modal_presses != ModalPresses::None) target.modal_presses = o.modal_presses;
  if (o.web_engine) target.web_engine = *o.web_engine;
  if (o.web_tree_delay) target.web_tree_delay = seconds(*o.web_tree_delay);
  target.pid = static_cast<std::int32_t>(::getpid());
  return def;
}

// The command line must name the application; when it does not, start again with the name
// (exec keeps the pid, so whoever started us still knows us). argv[0] finds this program again:
// neither the working directory nor PATH has changed since it was started.
void ensure_name_on_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strstr(argv[i], kTargetWord)) return;
  }
  std::vector<char*> args;
  args.push_back(argv[0]);
  std::string flag = "--app-name", name = kDefaultName;
  args.push_back(flag.data());
  args.push_back(name.data());
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp(argv[0], args.data());
  std::perror("korvane-sim-target: cannot start again with the application name");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  ensure_name_on_command_line(argc, argv);

  auto options = parse_options(args);
  if (!options) {
    std::fprintf(stderr, "korvane-sim-target: %s\n%s", options.error().c_str(), kUsage);
    return 2;
  }
  auto def = desktop_def(*options);
  if (!def) {
    std::fprintf(stderr, "korvane-sim-target: %s\n", def.error().c_str());
    return 2;
  }
  auto dir = sim_client::open_desktop();
  if (!dir) {
    std::fprintf(stderr, "korvane-sim-target: %s\n", dir.error().c_str());
    return 1;
  }

  const auto pid = static_cast<std::int32_t>(::getpid());
  const bool frontmost = def->targets.front().frontmost;
  // The permission belongs to the desktop, which every process reads from its directory.
  sim_client::TrustState trust;
  trust.trusted = def->trusted;
  trust.grant_delay_ms =
      def->grant_after_settings
          ? std::chrono::duration_cast<std::chrono::milliseconds>(*def->grant_after_settings)
                .count()
          : -1;
  // A helper leaves the desktop's permission to the application it belongs to.
  if (auto w = options->helper ? Result<>{} : sim_client::write_trust(*dir, trust); !w) {
    std::fprintf(stderr, "korvane-sim-target: %s\n", w.error().c_str());
    return 1;
  }

  // The application's window goes where every process of the desktop finds it. Its owner is a
  // process we do not know: a click there brings no target to the front.
  std::optional<sim_client::AppWindow> placed;
  if (def->app_window) {
    placed = sim_client::AppWindow{0, *def->app_window};
    if (auto w = sim_client::write_app_window(*dir, placed); !w) {
      std::fprintf(stderr, "korvane-sim-target: %s\n", w.error().c_str());
      return 1;
    }
  }

  World world(std::move(*def));
  TargetServer server(world, pid, options->name);
  if (!options->record.empty()) server.set_record_file(options->record);
  server.set_desktop(*dir);
  auto socket = sim_client::socket_path(*dir, pid);
  if (auto l = server.listen(socket); !l) {
    std::fprintf(stderr, "korvane-sim-target: %s\n", l.error().c_str());
    return 1;
  }
  if (frontmost) (void)sim_client::write_frontmost(*dir, pid);

  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  // Started in the background by a script (the launcher), SIGINT comes ignored: the terminal's
  // Ctrl-C is then meant for the program in the foreground (a headless run to stop), not for the
  // target, which a real tax program would not receive either.
  struct sigaction inherited {};
  if (::sigaction(SIGINT, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
    ::sigaction(SIGINT, &action, nullptr);
  }
  ::signal(SIGPIPE, SIG_IGN);

  std::printf("%s: pid %d, socket %s\n", options->name.c_str(), pid, socket.c_str());
  std::fflush(stdout);

  server.run(g_stop);

  if (auto r = server.write_record(); !r) {
    std::fprintf(stderr, "korvane-sim-target: %s\n", r.error().c_str());
  }
  // An application that has ended is no longer in front.
  if (sim_client::read_frontmost(*dir) == pid) std::filesystem::remove(*dir / sim_client::kFrontmostFile);
  // A window this program placed goes with it, unless the application has reported its own since.
  if (placed) {
    auto now = sim_client::read_app_window(*dir);
    if (now && now->pid == 0 && now->frame == placed->frame) (void)sim_client::write_app_window(*dir, {});
  }
  return 0;
}
