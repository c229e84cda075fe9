#pragma once
// Decorators around the simulated desktop's seams that remember what the driver asked of them:
// the pauses it took, the mouse events it posted, and tool runs whose answers a test overrides.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "sim/sim.hpp"
#include "support/log_capture.hpp"
#include "support/logging.hpp"

namespace korvane::driver::testing {

using std::chrono::milliseconds;

class RecordingClock final : public platform::Clock {
 public:
  explicit RecordingClock(platform::Clock& inner) : inner_(inner) {}
  std::chrono::steady_clock::time_point now() override { return inner_.now(); }
  std::chrono::system_clock::time_point wall_now() override { return inner_.wall_now(); }
  void sleep_for(std::chrono::nanoseconds d) override {
    pauses.push_back(std::chrono::duration_cast<milliseconds>(d));
    inner_.sleep_for(d);
  }
  std::vector<milliseconds> pauses;

 private:
  platform::Clock& inner_;
};

class RecordingMouse final : public platform::MouseEvents {
 public:
  struct Posted {
    platform::EventTap tap;
    platform::MouseEventType type;
    platform::Point point;
    std::chrono::steady_clock::time_point at;
  };
  RecordingMouse(platform::MouseEvents& inner, platform::Clock& clock)
      : inner_(inner), clock_(clock) {}
  std::optional<Source> create_source(platform::EventSourceState state) override {
    source_states.push_back(state);
    return inner_.create_source(state);
  }
  std::optional<Event> create_mouse_event(const Source& source, platform::MouseEventType type,
                                          platform::Point point,
                                          platform::MouseButton button) override {
    return inner_.create_mouse_event(source, type, point, button);
  }
  void post(platform::EventTap tap, const Event& event) override {
    posted.push_back({tap, event.type, event.point, clock_.now()});
    inner_.post(tap, event);
  }
  std::vector<platform::EventSourceState> source_states;
  std::vector<Posted> posted;

 private:
  platform::MouseEvents& inner_;
  platform::Clock& clock_;
};

// Answers the programs a test scripts; everything else goes to the simulated desktop.
class ScriptedProcesses final : public platform::Processes {
 public:
  using Handler = std::function<Result<platform::RunOutput>(const std::vector<std::string>&,
                                                            const platform::RunOptions&)>;
  explicit ScriptedProcesses(platform::Processes& inner) : inner_(inner) {}
  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override {
    calls.push_back(program);
    if (auto it = handlers.find(program); it != handlers.end()) return it->second(args, options);
    return inner_.run(program, args, options);
  }
  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& dir) override {
    calls.push_back(program);
    return inner_.start(program, args, dir);
  }
  bool is_running(std::int32_t pid) override { return inner_.is_running(pid); }
  std::map<std::string, Handler> handlers;
  std::vector<std::string> calls;

 private:
  platform::Processes& inner_;
};

inline platform::RunOutput exited(int code, std::string out = {}, std::string err = {}) {
  platform::RunOutput o;
  o.status.exited = true;
  o.status.code = code;
  o.standard_output = std::move(out);
  o.standard_error = std::move(err);
  return o;
}

// The lines the driver logs, in the log file's form.
using LogLines = log::LogCapture;

// A simulated desktop seen through the recording decorators.
struct Bench {
  explicit Bench(sim::TargetDef target)
      : desktop(std::move(target)),
        clock(desktop.clock()),
        mouse(desktop.mouse(), desktop.clock()),
        processes(desktop.processes()),
        platform{desktop.accessibility(), mouse, processes, clock, desktop.paths(),
                 desktop.own_window(), desktop.pasteboard()} {}
  sim::Desktop desktop;
  RecordingClock clock;
  RecordingMouse mouse;
  ScriptedProcesses processes;
  platform::Platform platform;
};

}  // namespace korvane::driver::testing
