// process-bench: measures the application's backend against a simulated target program on the
// real clock (the process deployment), the way the application itself reaches it. Run it inside
// the simulated desktop's environment:
//
//   tools/sim/sim-desktop --mirror GUIDE [--latency S] [--filler N] --
//       build/tools/bench/process-bench guide GUIDE      (one command line)
//
// `guide` plays the whole guide with the engine and prints how long the run took beside the
// pauses the engine and the driver made on that run; `captures` times captures of the screen
// the target shows. Figures go to standard output; it is a benchmark, never run by the tests.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fast_float/fast_float.h>
#include <fmt/format.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "automation/executor/executor.hpp"
#include "automation/guide/guide.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "platform/posix/posix_processes.hpp"
#include "platform/posix/system_clock.hpp"
#include "platform/sim_client/desktop_dir.hpp"
#include "platform/sim_client/desktop_pasteboard.hpp"
#include "platform/sim_client/remote_accessibility.hpp"
#include "platform/sim_client/remote_mouse_events.hpp"
#include "platform/sim_client/remote_own_window.hpp"
#include "support/file_io.hpp"
#include "support/logging.hpp"

#if defined(__APPLE__)
#include "platform/macos/mac_paths.hpp"
#else
#include "platform/linux/proc_paths.hpp"
#endif

namespace {

using namespace korvane;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

const char* kUsage =
    "usage: process-bench guide GUIDE.json\n"
    "       process-bench captures [--count K] [--per-attribute]\n"
    "Run inside the simulated desktop (tools/sim/sim-desktop ... -- process-bench ...).\n"
    "  guide      plays every charity of the guide and prints the run's time, the pauses the\n"
    "             engine and the driver made (their clock sleeps and the delays of the scripts\n"
    "             they sent), and the target's count of accessibility requests\n"
    "  captures   captures the screen the target shows K times (default 5) and prints the time\n"
    "             per capture and per request; with --per-attribute it reads the way the\n"
    "             reference does, one request per attribute\n";

// The real clock, adding up every pause taken on it.
class PauseCountingClock final : public platform::Clock {
 public:
  SteadyClock::time_point now() override { return inner_.now(); }
  std::chrono::system_clock::time_point wall_now() override { return inner_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (duration > std::chrono::nanoseconds{0}) paused += duration;
    inner_.sleep_for(duration);
  }
  std::chrono::nanoseconds paused{0};

 private:
  platform::SystemClock inner_;
};

// The lines of `pids` naming a target that serves in this desktop's directory.
std::string own_targets(const std::string& pids) {
  const auto dir = sim_client::desktop_path();
  std::string kept;
  std::size_t start = 0;
  while (start < pids.size()) {
    std::size_t end = pids.find('\n', start);
    if (end == std::string::npos) end = pids.size();
    const std::string line = pids.substr(start, end - start);
    std::int32_t pid = 0;
    const auto parsed = std::from_chars(line.data(), line.data() + line.size(), pid);
    if (parsed.ec == std::errc() && std::filesystem::exists(sim_client::socket_path(dir, pid)))
      kept += line + "\n";
    start = end + 1;
  }
  return kept;
}

// The seconds of every `delay S` in an AppleScript text.
double script_delays(std::string_view script) {
  double total = 0;
  for (std::size_t at = script.find("delay "); at != std::string_view::npos;
       at = script.find("delay ", at + 6)) {
    std::string_view rest = script.substr(at + 6);
    double seconds = 0;
    // fast_float: Apple's C++ library has no floating-point from_chars.
    auto [end, ec] = fast_float::from_chars(rest.data(), rest.data() + rest.size(), seconds);
    if (ec == std::errc()) total += seconds;
  }
  return total;
}

// Real child processes, adding up the delays written into the scripts sent to osascript (they
// are pauses the driver asks for, slept by the scripting service). The process search answers
// only the targets of this simulated desktop: another one elsewhere on the machine would be
// found too, and is not the one measured.
class ScriptDelayCountingProcesses final : public platform::Processes {
 public:
  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override {
    if (program == "osascript") {
      for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-e") script_seconds += script_delays(args[i + 1]);
    }
    auto out = inner_.run(program, args, options);
    if (program == "pgrep" && out) out->standard_output = own_targets(out->standard_output);
    return out;
  }
  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& working_directory) override {
    return inner_.start(program, args, working_directory);
  }
  bool is_running(std::int32_t pid) override { return inner_.is_running(pid); }
  double script_seconds = 0;

 private:
  platform::PosixProcesses inner_;
};

// The paths of the desktop the application runs on (the bench runs on a Mac too, rehearsing).
#if defined(__APPLE__)
using HostPaths = macos::MacPaths;
#else
using HostPaths = platform::ProcPaths;
#endif

// The application's desktop against simulated target programs, with the counting clock and
// process runner.
struct Desktop {
  sim_client::RemoteAccessibility accessibility;
  sim_client::RemoteMouseEvents mouse;
  ScriptDelayCountingProcesses processes;
  PauseCountingClock clock;
  HostPaths paths;
  sim_client::RemoteOwnWindow own_window;
  sim_client::DesktopPasteboard pasteboard;
  platform::Platform platform{accessibility, mouse, processes, clock, paths, own_window, pasteboard};
};

class NoEvents final : public EventSink {
 public:
  void emit(const std::string&, const std::string&) override {}
};

struct Counters {
  std::int64_t requests = 0;
  std::int64_t live_references = 0;
};

// The target's own counters, from its record.
Result<Counters> target_counters(Desktop& desktop, std::int32_t pid) {
  auto text = desktop.accessibility.record(pid);
  if (!text) return fail(text.error());
  auto doc = sim_client::parse_json(*text);
  if (!doc || !doc->contains("counters")) return fail("The target's record has no counters");
  const auto& c = (*doc)["counters"];
  Counters out;
  out.requests = sim_client::get_int(c, "accessibilityRequests").value_or(0);
  out.live_references = sim_client::get_int(c, "liveReferences").value_or(0);
  return out;
}

Result<std::int32_t> connected_pid(Desktop& desktop) {
  driver::MacOSDriver driver(desktop.platform);
  if (auto r = driver.connect(); !r) return fail(r.error().message);
  return *driver.pid();
}

int bench_guide(const std::string& path) {
  auto text = files::read_all(path);
  if (!text) {
    std::fprintf(stderr, "process-bench: cannot read %s: %s\n", path.c_str(), text.error().c_str());
    return 1;
  }
  auto guide = guide::read_guide(*text);
  if (!guide) {
    std::fprintf(stderr, "process-bench: %s: %s\n", path.c_str(), guide.error().c_str());
    return 1;
  }
  Desktop desktop;
  auto pid = connected_pid(desktop);
  if (!pid) {
    std::fprintf(stderr, "process-bench: %s\n", pid.error().c_str());
    return 1;
  }
  auto before = target_counters(desktop, *pid);
  if (!before) {
    std::fprintf(stderr, "process-bench: %s\n", before.error().c_str());
    return 1;
  }

  std::atomic<bool> cancel{false};
  const auto start = SteadyClock::now();
  const auto result = executor::execute_guide(*guide, std::nullopt, cancel,
                                              std::make_shared<NoEvents>(), desktop.platform);
  const double run = Seconds(SteadyClock::now() - start).count();
  auto after = target_counters(desktop, *pid);

  const double sleeps = Seconds(desktop.clock.paused).count();
  const double scripts = desktop.processes.script_seconds;
  const double pauses = sleeps + scripts;
  std::printf("guide            %s (%zu charities, %zu screens)\n", path.c_str(),
              guide->charities.size(), [&] {
                std::size_t n = 0;
                for (const auto& c : guide->charities) n += c.screens.size();
                return n;
              }());
  std::printf("result           %zu of %zu charities entered%s%s\n", result.succeeded,
              result.total, result.error ? ", error: " : "",
              result.error ? result.error->c_str() : "");
  std::printf("run time         %.3f s\n", run);
  std::printf("pauses           %.3f s (clock sleeps %.3f s, script delays %.3f s)\n", pauses,
              sleeps, scripts);
  std::printf("run / pauses     %.2f\n", pauses > 0 ? run / pauses : 0.0);
  if (after) {
    std::printf("requests         %lld\n",
                static_cast<long long>(after->requests - before->requests));
    std::printf("live references  %lld after the run\n",
                static_cast<long long>(after->live_references));
  }
  return result.error ? 1 : 0;
}

int bench_captures(int count, driver::CaptureReads reads) {
  Desktop desktop;
  driver::MacOSDriver driver(desktop.platform);
  if (auto r = driver.connect(); !r) {
    std::fprintf(stderr, "process-bench: %s\n", r.error().message.c_str());
    return 1;
  }
  auto before = target_counters(desktop, *driver.pid());
  if (!before) {
    std::fprintf(stderr, "process-bench: %s\n", before.error().c_str());
    return 1;
  }
  std::size_t elements = 0;
  const auto start = SteadyClock::now();
  for (int i = 0; i < count; ++i) {
    auto list = driver::capture_elements(desktop.accessibility, *driver.pid(), reads);
    if (!list) {
      std::fprintf(stderr, "process-bench: %s\n", list.error().message.c_str());
      return 1;
    }
    elements = list->size();
  }
  const double total = Seconds(SteadyClock::now() - start).count();
  auto after = target_counters(desktop, *driver.pid());
  if (!after) {
    std::fprintf(stderr, "process-bench: %s\n", after.error().c_str());
    return 1;
  }
  const double requests = static_cast<double>(after->requests - before->requests) / count;
  std::printf("captures              %d of %zu elements each\n", count, elements);
  std::printf("requests per capture  %.0f\n", requests);
  std::printf("time per capture      %.4f s\n", total / count);
  std::printf("time per request      %.1f us\n", requests > 0 ? total / count / requests * 1e6 : 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  // Only warnings and errors: the run's own log lines would drown the figures.
  auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  log::install({sink}, spdlog::level::warn);

  if (args[0] == "guide" && args.size() == 2) return bench_guide(args[1]);
  if (args[0] == "captures") {
    int count = 5;
    auto reads = driver::CaptureReads::OneRequestPerElement;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--count" && i + 1 < args.size()) {
        count = std::max(1, std::atoi(args[++i].c_str()));
      } else if (args[i] == "--per-attribute") {
        reads = driver::CaptureReads::ReferencePerAttribute;
      } else {
        std::fputs(kUsage, stderr);
        return 2;
      }
    }
    return bench_captures(count, reads);
  }
  std::fputs(kUsage, stderr);
  return 2;
}
