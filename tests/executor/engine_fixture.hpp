#pragma once
// A harness for running the engine against the in-process simulated desktop: the progress
// records it sends, the engine's log lines, hooks that change the target at chosen moments (on a
// record, or after a virtual delay), and a scratch directory for the executable.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "automation/executor/executor.hpp"
#include "automation/guide/guide.hpp"
#include "platform/platform.hpp"
#include "sim/sim.hpp"
#include "support/event_sink.hpp"
#include "support/log_capture.hpp"

namespace korvane::executor {

// Failed expectations show the screen as its JSON form.
inline void PrintTo(const ScreenNotEntered& screen, std::ostream* out) { *out << to_json(screen); }

}  // namespace korvane::executor

namespace korvane::executor::testing {

using namespace std::chrono_literals;

// One progress record as the page reads it.
struct Row {
  std::size_t charity_index = 0;
  std::string charity_name;
  std::size_t screen_index = 0;
  std::string screen_name;
  std::size_t total_charities = 0;
  std::size_t total_screens = 0;
  std::string status;
  std::optional<std::string> message;

  // "1 Red Cross 2 skipped" or "... | message".
  std::string brief() const;
};

class RecordingSink final : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload) override;
  std::vector<std::string> briefs() const;

  std::vector<std::string> events;
  std::vector<std::string> payloads;
  std::vector<Row> rows;
  // Runs after a record whose brief (without message) equals the key, each time it is sent.
  std::map<std::string, std::function<void()>> hooks;
};

// The virtual clock of the desktop, plus actions that run when the desktop's time reaches theirs,
// whatever sleep gets it there (a pause of the engine, a request's wait, a tool's delay).
class ScheduledClock final : public platform::Clock {
 public:
  explicit ScheduledClock(sim::Desktop& desktop) : desktop_(desktop) {}
  std::chrono::steady_clock::time_point now() override { return desktop_.clock().now(); }
  std::chrono::system_clock::time_point wall_now() override {
    return wall_override ? *wall_override : desktop_.clock().wall_now();
  }
  void sleep_for(std::chrono::nanoseconds duration) override {
    desktop_.clock().sleep_for(duration);
  }
  void after(std::chrono::nanoseconds delay, std::function<void()> action) {
    desktop_.after(delay, std::move(action));
  }

  std::optional<std::chrono::system_clock::time_point> wall_override;

 private:
  sim::Desktop& desktop_;
};

// The desktop's tools, except that scripts bringing a process to the front fail.
class FailingActivation final : public platform::Processes {
 public:
  explicit FailingActivation(platform::Processes& inner) : inner_(inner) {}
  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override;
  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& dir) override {
    return inner_.start(program, args, dir);
  }
  bool is_running(std::int32_t pid) override { return inner_.is_running(pid); }
  bool enabled = false;

 private:
  platform::Processes& inner_;
};

// Guide building blocks.
guide::Action type(std::string label, std::string value);
guide::Action click(std::optional<std::string> target = "Continue");
guide::Screen screen(std::string name, std::vector<guide::Action> actions,
                     std::optional<std::string> notes = std::nullopt);
guide::Guide guide_of(std::vector<guide::Charity> charities);

// The usual donation flow of the target: the charity's name, the amount, the list of charities
// (whose "Add another charity" starts over). Screens can be added after it.
inline constexpr const char* kName = "Tell us about the charity";
inline constexpr const char* kAmount = "How much did you give?";
inline constexpr const char* kList = "Your charities and donations";
sim::TargetBuilder donation_flow();
// The guide's side of that flow for one charity.
guide::Charity donation(std::string name, std::string amount);

// The accessibility and mouse back ends the engine drives, when not the desktop's own.
struct Backends {
  platform::Accessibility* accessibility = nullptr;
  platform::MouseEvents* mouse = nullptr;
};

class Harness {
 public:
  explicit Harness(sim::DesktopDef desktop, Backends backends = {});
  explicit Harness(sim::TargetDef target, Backends backends = {});
  ~Harness();

  // The run's counts, error, bundle and screens not entered; the record of what it entered
  // (charitiesEntered, entries) stays in `last`, whole.
  ExecutionResult run(const guide::Guide& guide,
                      const std::optional<std::vector<std::uint64_t>>& selection = std::nullopt);
  ExecutionResult last;

  // The engine's own log lines as "LEVEL message".
  std::vector<std::string> engine_log();
  // Only the engine's lines that are not about waiting.
  std::vector<std::string> engine_log_without_waits();
  // The failure bundle's error.txt.
  std::string bundle_text(const ExecutionResult& result) const;
  std::filesystem::path bundle_base() const { return exe_dir_ / "debug-bundles"; }
  // What the target showed, as "heading" or "heading [field=value, ...]".
  std::vector<std::string> visits();
  std::vector<std::string> pressed_buttons();
  void show(const std::string& heading_or_id);
  // Runs `action` when the record with this brief is sent.
  void on(const std::string& brief, std::function<void()> action) {
    sink->hooks[brief] = std::move(action);
  }

  log::LogCapture logs;
  sim::Desktop desktop;
  ScheduledClock clock;
  FailingActivation processes;
  platform::Platform platform;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::atomic<bool> cancel{false};

  const std::filesystem::path& exe_dir() const { return exe_dir_; }

 private:
  std::filesystem::path exe_dir_;
};

}  // namespace korvane::executor::testing
