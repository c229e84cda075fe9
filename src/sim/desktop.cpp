/*
 * Puts platform interfaces in front of one World: each adapter turns a product call into World
 * calls and turns the answer back into platform types. Time is shared through the virtual clock,
 * so a request's latency or a tool's run time moves the World forward and may run scheduled
 * actions before the caller gets its answer. Desktop owns the World and the adapters, which keep
 * plain references to it, so the World is made first and destroyed last. Failures set by a test
 * are checked in the adapters, before the World is touched.
 */
#include "sim/desktop.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "sim/record.hpp"

namespace korvane::sim {

using platform::AXError;

namespace {

// Element ids and ElementRefs: every id the World hands out carries one retain, which the
// ElementRef adopts.
class SimAccessibility final : public platform::Accessibility {
 public:
  SimAccessibility(World& world, platform::Clock& clock) : world_(world), clock_(clock) {}

  // Made locally, as the real API does: no request, so no latency.
  platform::ElementRef create_application(std::int32_t pid) override {
    return platform::ElementRef(this, world_.application(pid));
  }

  platform::AttributeResult copy_attribute(const platform::ElementRef& element,
                                           std::string_view attribute) override {
    // The wait comes before the World is asked, so the answer shows the element as it is after the
    // latency, including changes made by actions that fell due meanwhile.
    if (!wait(element, World::RequestKind::Read)) return unanswered_read();
    return convert(world_.copy_attribute(id_of(element), attribute));
  }

  std::vector<platform::AttributeResult> copy_attributes(
      const platform::ElementRef& element, std::span<const std::string> attributes) override {
    // The whole batch costs one wait, however many attributes it names. On a timeout each
    // attribute still gets its own result, so callers can index by position, but unanswered_read
    // runs once and one timed-out request is counted.
    if (!wait(element, World::RequestKind::Read)) {
      return std::vector<platform::AttributeResult>(attributes.size(), unanswered_read());
    }
    std::vector<platform::AttributeResult> results;
    for (auto& answer : world_.copy_attributes(id_of(element), {attributes.begin(), attributes.end()}))
      results.push_back(convert(std::move(answer)));
    return results;
  }

  AXError perform_action(const platform::ElementRef& element, std::string_view action) override {
    // A timed-out action is not dropped: the World is told to perform it once the application is
    // free. CannotComplete therefore does not mean that nothing will happen, and a caller that
    // simply tries again may act twice. The name is copied into a string because the view need not
    // outlive this call.
    if (!wait(element, World::RequestKind::Press)) {
      world_.perform_action_when_free(id_of(element), std::string(action));
      return AXError::CannotComplete;
    }
    return world_.perform_action(id_of(element), action);
  }

  AXError set_bool_attribute(const platform::ElementRef& element, std::string_view attribute,
                             bool value) override {
    // As with an action, a set that times out is handed to the World for later and may still take
    // effect after the error is returned.
    if (!wait(element, World::RequestKind::Act)) {
      world_.set_bool_attribute_when_free(id_of(element), std::string(attribute), value);
      return AXError::CannotComplete;
    }
    return world_.set_bool_attribute(id_of(element), attribute, value);
  }

  bool is_process_trusted(bool prompt) override { return world_.is_process_trusted(prompt); }

  AXError set_messaging_timeout(float seconds) override {
    // Written as a negated comparison so that NaN is refused along with negative numbers. Zero
    // brings back the default instead of meaning no wait at all; 2.0 gives two seconds.
    if (!(seconds >= 0)) return AXError::IllegalArgument;
    timeout_ = seconds == 0 ? kDefaultMessagingTimeout
                            : std::chrono::duration_cast<Duration>(
                                  std::chrono::duration<double>(seconds));
    return AXError::Success;
  }

 protected:
  // An ElementRef made here names this object as its owner and returns to it for its counts, so
  // references must be gone before the desktop is destroyed.
  void retain(std::uint64_t id) override { world_.retain(id); }
  void release(std::uint64_t id) override { world_.release(id); }

 private:
  // A reference from another back end (or an empty one) names no element here.
  std::uint64_t id_of(const platform::ElementRef& element) const {
    // The owner has to be compared because the number alone proves nothing: another back end may
    // use the same id for an element of its own.
    return element.owner() == this ? element.id() : 0;
  }

  // The time the request takes passes on the clock; false when the application did not answer
  // within the messaging timeout.
  bool wait(const platform::ElementRef& element, World::RequestKind kind) {
    // The timeout goes in with the request, and the returned delay passes even when the request
    // times out. Sleeping can run scheduled actions, so nothing read from the World before this
    // call should be relied on after it.
    const auto timing = world_.request_timing(id_of(element), kind, timeout_);
    if (timing.delay > Duration{0}) clock_.sleep_for(timing.delay);
    return !timing.times_out;
  }

  platform::AttributeResult unanswered_read() {
    // The World never receives a read that timed out, so it is counted here. Actions and sets are
    // not, since they reach the World through the when_free calls.
    world_.count_timed_out_request();
    return {AXError::CannotComplete, {}};
  }

  platform::AttributeResult convert(Answer answer) {
    platform::AttributeResult result;
    result.error = answer.error;
    std::visit(
        [&](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          // Each id carries one retain, so it must be wrapped exactly once: skipping one would
          // leak a reference, and wrapping it twice would release it twice. Other kinds of value
          // are moved across unchanged.
          if constexpr (std::is_same_v<T, std::vector<ElementId>>) {
            std::vector<platform::ElementRef> refs;
            refs.reserve(v.size());
            for (ElementId id : v) refs.emplace_back(this, id);
            result.value = std::move(refs);
          } else {
            result.value = std::move(v);
          }
        },
        answer.value);
    return result;
  }

  World& world_;
  platform::Clock& clock_;
  Duration timeout_ = kDefaultMessagingTimeout;
};

// Keeps no time of its own, so it agrees with the World even when something else advances it.
// Actions in due_ are run by sleep_for alone.
class VirtualClock final : public platform::Clock {
 public:
  explicit VirtualClock(World& world) : world_(world), start_(world.now()) {}

  std::chrono::steady_clock::time_point now() override { return world_.now(); }

  std::chrono::system_clock::time_point wall_now() override {
    // A fixed calendar start so that time stamps are the same on every run.
    static const auto epoch = std::chrono::system_clock::time_point(std::chrono::seconds(1770000000));
    // Measured from the World's time when the clock was made, so 90 seconds of sleeping gives the
    // fixed start plus 90 seconds, whatever the World's time began at.
    return epoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(world_.now() - start_);
  }

  // Runs the actions that fall due on the way, each at its time and outside the World's lock,
  // so that they may act on the World.
  void sleep_for(std::chrono::nanoseconds duration) override {
    if (duration <= std::chrono::nanoseconds{0}) return;
    const TimePoint end = world_.now() + duration;
    // With the time at 0 and actions due at 30 and 100, a sleep of 50 advances to 30, runs the
    // first, then advances to 50 and leaves the second waiting. An action due exactly at the end
    // still runs. The front is looked up afresh each round, so an action added by another one runs
    // in this same sleep if it falls due in time.
    while (!due_.empty() && due_.begin()->first <= end) {
      // Taken out of the map before it runs, so an action that calls after or sleeps itself
      // neither disturbs the iteration nor gets run a second time.
      auto next = due_.extract(due_.begin());
      world_.advance_to(next.key());
      next.mapped()();
    }
    world_.advance_to(end);
  }

  void after(Duration delay, std::function<void()> action) {
    // Actions due at the same time run in the order they were added, as a multimap keeps equal
    // keys in insertion order. A delay of zero does not run the action here; it waits for the next
    // sleep longer than zero.
    due_.emplace(world_.now() + delay, std::move(action));
  }

 private:
  World& world_;
  TimePoint start_;
  std::multimap<TimePoint, std::function<void()>> due_;
};

class SimMouse final : public platform::MouseEvents {
 public:
  explicit SimMouse(World& world) : world_(world) {}

  std::optional<Source> create_source(platform::EventSourceState) override {
    if (faults.no_source) return std::nullopt;
    return Source{};
  }

  std::optional<Event> create_mouse_event(const Source&, platform::MouseEventType type,
                                          platform::Point point,
                                          platform::MouseButton button) override {
    // The two faults are separate, so a caller can be given a down event and then be refused the
    // matching up event.
    if (type == platform::MouseEventType::LeftMouseDown && faults.no_down_event) return std::nullopt;
    if (type == platform::MouseEventType::LeftMouseUp && faults.no_up_event) return std::nullopt;
    Event event;
    event.type = type;
    event.point = point;
    event.button = button;
    return event;
  }

  void post(platform::EventTap, const Event& event) override {
    // Only the point reaches the World. The tap and the button are not passed on, and a type other
    // than LeftMouseDown is posted as a release.
    if (event.type == platform::MouseEventType::LeftMouseDown)
      world_.mouse_down(event.point);
    else
      world_.mouse_up(event.point);
  }

  MouseFaults faults;

 private:
  World& world_;
};

class SimProcesses final : public platform::Processes {
 public:
  SimProcesses(World& world, platform::Clock& clock) : world_(world), clock_(clock) {}

  Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                  const platform::RunOptions& options) override {
    Environment environment = application_environment;
    // The caller's variables are laid over the application's: a name in both takes the value from
    // the options, and the rest are inherited.
    for (const auto& [name, value] : options.environment) environment[name] = value;
    ToolResult r =
        world_.run_tool(program, args, options.stdin_data.value_or(""), environment);
    if (!r.found) {
      // The fallback receives the caller's options as they came, without application_environment
      // merged in, and no virtual time passes here for it.
      if (fallback) return fallback->run(program, args, options);
      return fail("No such file or directory");
    }
    // The World has already answered the tool when its run time passes, so actions falling due in
    // that time run after the tool but before the caller sees the output.
    if (r.elapsed > Duration{0}) clock_.sleep_for(r.elapsed);
    platform::RunOutput out;
    out.status.exited = true;
    // A nonzero exit code is still a successful Result; failure is kept for a program that was not
    // found.
    out.status.code = r.exit_code;
    out.standard_output = std::move(r.standard_output);
    out.standard_error = std::move(r.standard_error);
    return out;
  }

  Result<> start(const std::string& program, const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& working_directory) override {
    // Unlike run, this discards the output, exit code and elapsed time, so the clock does not move
    // and a nonzero exit goes unreported. The working directory matters only to the fallback.
    ToolResult r = world_.run_tool(program, args, {}, application_environment);
    if (!r.found) {
      if (fallback) return fallback->start(program, args, working_directory);
      return fail("No such file or directory");
    }
    return {};
  }

  bool is_running(std::int32_t pid) override {
    // Only the World's processes are looked at, so one started through the fallback is reported as
    // not running.
    const auto pids = world_.running_pids();
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
  }

  // Not owned: it must stay alive as long as programs may be run through this object.
  platform::Processes* fallback = nullptr;
  // What the application was started with: nothing of a locale, as from Finder, unless a test
  // says otherwise.
  Environment application_environment;

 private:
  World& world_;
  platform::Clock& clock_;
};

// The application's window is a floating window of the World, moved as it is reported.
class SimOwnWindow final : public platform::OwnWindow {
 public:
  explicit SimOwnWindow(World& world) : world_(world) {}

  void report(std::optional<platform::Rect> frame) override {
    // Held for the whole report, so two first reports at once cannot each add a window.
    std::lock_guard lock(mutex_);
    frame_ = frame;
    std::optional<WindowDef> def;
    if (frame) def = WindowDef{kApplicationPid, *frame, WindowLevel::Floating};
    // The first frame adds the window, and later reports update that same one. Reporting no frame
    // passes an empty definition but keeps the handle, so a window that comes back reuses it. No
    // frame before any window was added leaves the World alone.
    if (!handle_) {
      if (!def) return;
      handle_ = world_.add_window(*def);
    } else {
      world_.update_window(*handle_, def);
    }
  }

  std::optional<platform::Rect> frame() override {
    std::lock_guard lock(mutex_);
    return frame_;
  }

 private:
  World& world_;
  std::mutex mutex_;
  std::optional<platform::Rect> frame_;
  std::optional<World::WindowHandle> handle_;
};

// The World's pasteboard, with scripted failures and a count of the calls made.
class SimPasteboard final : public platform::Pasteboard {
 public:
  explicit SimPasteboard(World& world) : world_(world) {}

  std::int64_t change_count() override { return world_.pasteboard_change_count(); }

  Result<platform::PasteboardRead> read(std::size_t limit) override {
    std::lock_guard lock(mutex_);
    // Counted before the fault is checked, so failed reads are included; write does the same.
    ++calls_.reads;
    if (faults_.read_fails) return fail("The pasteboard's items cannot be read");
    return platform::PasteboardRead::of(world_.pasteboard_contents(),
                                        world_.pasteboard_change_count(), limit);
  }

  Result<> write(const platform::PasteboardContents& contents) override {
    std::lock_guard lock(mutex_);
    ++calls_.writes;
    // Returns before the World is touched, so a failed write leaves the old contents in place.
    if (faults_.write_fails) return fail("The pasteboard did not take the saved items");
    world_.set_pasteboard_contents(contents);
    return {};
  }

  PasteboardCalls calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void set_faults(PasteboardFaults faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
  }

 private:
  World& world_;
  std::mutex mutex_;
  PasteboardCalls calls_;
  PasteboardFaults faults_;
};

// Each desktop has a runtime directory of its own (made on first use, removed with the desktop),
// so that the run lock of one test never meets another's, nor a real run on the machine.
class SimPaths final : public platform::Paths {
 public:
  ~SimPaths() override {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor; such a
    // failure is ignored.
    if (runtime_) std::filesystem::remove_all(*runtime_, ec);
  }
  std::optional<std::filesystem::path> executable_path() override { return path; }
  std::optional<std::filesystem::path> runtime_directory() override {
    std::lock_guard lock(mutex_);
    if (!runtime_) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "korvane-sim-run-XXXXXX").string();
      // mkdtemp fills in the X characters in place, so pattern holds the real directory name
      // afterwards. On failure runtime_ stays empty and the next call tries again.
      if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
      runtime_ = pattern;
    }
    return runtime_;
  }
  std::optional<std::filesystem::path> path;

 private:
  std::mutex mutex_;
  std::optional<std::filesystem::path> runtime_;
};

}  // namespace

// Members are built in the order declared, not the order of the initializer list. The clock must
// come before the adapters that take it, and platform comes last because it is put together from
// all the others.
struct Desktop::Parts {
  explicit Parts(World& world)
      : clock(world), accessibility(world, clock), mouse(world), processes(world, clock),
        own_window(world), pasteboard(world),
        platform{accessibility, mouse, processes, clock, paths, own_window, pasteboard} {}
  VirtualClock clock;
  SimAccessibility accessibility;
  SimMouse mouse;
  SimProcesses processes;
  SimPaths paths;
  SimOwnWindow own_window;
  SimPasteboard pasteboard;
  platform::Platform platform;
};

Desktop::Desktop(DesktopDef def) : world_(std::make_unique<World>(def)) {
  if (!def.targets.empty()) {
    const auto pids = world_->running_pids();
    // Stays 0 when the definition has targets but none of them is running.
    if (!pids.empty()) first_pid_ = pids.front();
  }
  parts_ = std::make_unique<Parts>(*world_);
  // Goes through own_window rather than straight to the World, so frame() knows the window and
  // later reports move it instead of adding another.
  if (def.app_window) parts_->own_window.report(def.app_window);
}

Desktop::Desktop(TargetDef target) : Desktop(DesktopDef{}) { add_target(std::move(target)); }

// Defined here because Parts is complete only in this file, and unique_ptr needs the full type to
// delete it. Members go in reverse order, so the parts are destroyed while the World still exists.
Desktop::~Desktop() = default;

World& Desktop::world() { return *world_; }
platform::Platform& Desktop::platform() { return parts_->platform; }
platform::Accessibility& Desktop::accessibility() { return parts_->accessibility; }
platform::MouseEvents& Desktop::mouse() { return parts_->mouse; }
platform::Processes& Desktop::processes() { return parts_->processes; }
platform::Clock& Desktop::clock() { return parts_->clock; }
platform::Paths& Desktop::paths() { return parts_->paths; }
platform::OwnWindow& Desktop::own_window() { return parts_->own_window; }
platform::Pasteboard& Desktop::pasteboard() { return parts_->pasteboard; }
PasteboardCalls Desktop::pasteboard_calls() { return parts_->pasteboard.calls(); }
void Desktop::set_pasteboard_faults(PasteboardFaults faults) {
  parts_->pasteboard.set_faults(faults);
}

std::int32_t Desktop::add_target(TargetDef target) {
  const std::int32_t pid = world_->add_target(std::move(target));
  // Zero marks that no target has been recorded yet; once set, the pid stays with the first target
  // whatever is added later.
  if (first_pid_ == 0) first_pid_ = pid;
  return pid;
}

std::int32_t Desktop::pid() const { return first_pid_; }

void Desktop::set_executable_path(std::optional<std::filesystem::path> path) {
  parts_->paths.path = std::move(path);
}

void Desktop::set_fallback_processes(platform::Processes* fallback) {
  parts_->processes.fallback = fallback;
}

// Replaces all the flags together, so a fault left out of the new value is switched off.
void Desktop::set_mouse_faults(MouseFaults faults) { parts_->mouse.faults = faults; }

void Desktop::set_application_environment(Environment environment) {
  // Replaces the whole environment rather than adding to it, and applies to programs run from now
  // on.
  parts_->processes.application_environment = std::move(environment);
}

std::string Desktop::record_json() const { return world_->record_json(); }

void Desktop::after(Duration delay, std::function<void()> action) {
  parts_->clock.after(delay, std::move(action));
}

}  // namespace korvane::sim
