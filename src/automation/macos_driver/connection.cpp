// Finding the target's process, bringing it to the front, the permission, and AppleScript.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "automation/common/utf8_text.hpp"
#include "automation/macos_driver/macos_driver.hpp"
#include "support/logging.hpp"
#include "support/utf8.hpp"

namespace korvane::driver {

namespace {

// An optional single sign, then one or more ASCII digits and nothing else, inside 32 bits.
std::optional<std::int32_t> parse_pid(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// The lines of the output: each up to its line feed, without one carriage return before it.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// What the application of a matching process says of its windows. Helper processes
// (renderers, updaters, crash reporters) carry the application's name on their command lines
// but have none; a busy application answers nothing until its messaging timeout has passed.
enum class Windows { Shown, None, TimedOut };

Windows windows_of(platform::Accessibility& ax, const Outwait& once, std::int32_t pid) {
  const platform::ElementRef application = ax.create_application(pid);
  platform::AttributeResult windows;
  auto asked = once.ask([&] {
    windows = ax.copy_attribute(application, "AXWindows");
    return windows.error != platform::AXError::CannotComplete;
  });
  // A request that waited out the timeout is a busy application, asked no longer here; one
  // refused at once, each time it was asked, comes from a process that answers nothing of it.
  if (asked.unanswered() == Unanswered::Busy) return Windows::TimedOut;
  if (!asked) return Windows::None;
  const auto* list = std::get_if<std::vector<platform::ElementRef>>(&windows.value);
  return windows.error == platform::AXError::Success && list && !list->empty() ? Windows::Shown
                                                                               : Windows::None;
}

}  // namespace

std::string activate_script(std::int32_t pid) {
  return fmt::format(
      "tell application \"System Events\" to set frontmost of (first process whose unix id is {}) "
      "to true",
      pid);
}

Result<std::vector<std::int32_t>> target_processes(platform::Processes& processes) {
  auto output = processes.run("pgrep", {"-f", "TurboTax"});
  if (!output) return fail(fmt::format("Failed to run pgrep: {}", output.error()));
  const std::string text = utf8::lossy(output->standard_output);
  std::vector<std::int32_t> pids;
  for (auto line : lines_of(text)) {
    // Output that does not begin with a process id is no list at all.
    const auto pid = parse_pid(common::trim_white_space(line));
    if (!pid && pids.empty()) break;
    if (pid) pids.push_back(*pid);
  }
  return pids;
}

DriverResult<> MacOSDriver::connect() {
  auto listed = target_processes(platform_.processes);
  if (!listed) return fail(listed.error());
  if (listed->empty()) return fail("TurboTax Desktop is not running");

  // Every request of this process waits at most this long for an answer, so that a busy or
  // hung target costs a second per request, not the system's default of about six, and a stop
  // is seen within a second. Answers of a healthy application take milliseconds even for large
  // elements; a pop-up press that runs its menu's modal loop waits the whole timeout, which
  // keeps it short as well. Requests that time out are asked again (outwait.hpp).
  if (auto set = platform_.accessibility.set_messaging_timeout(kMessagingTimeoutSeconds);
      set != platform::AXError::Success) {
    log::warn(log::kDriver, "Could not set the accessibility messaging timeout: error {}",
              platform::code(set));
  }

  auto chosen = listed->size() > 1 ? choose_process(*listed)
                                   : DriverResult<std::int32_t>(listed->front());
  if (!chosen) return fail(chosen.error());
  pid_ = *chosen;
  gone_ = false;
  log::info(log::kDriver, "Connected to TurboTax Desktop (PID {})", *chosen);
  return {};
}

DriverResult<std::int32_t> MacOSDriver::choose_process(const std::vector<std::int32_t>& pids) {
  // Of several matching processes, the application itself is the one with windows. One too busy
  // to say is more likely it than one that answered that it has none; without either, the first
  // is taken, as when there is only one.
  std::optional<std::int32_t> busy;
  // One timeout each at most: whether a process is busy is what this asks, not its answer.
  const Outwait once(platform_.clock, [this] { return stop_requested(); }, {},
                     std::chrono::nanoseconds{0});
  for (const std::int32_t pid : pids) {
    switch (windows_of(platform_.accessibility, once, pid)) {
      case Windows::Shown:
        return pid;
      case Windows::TimedOut:
        if (!busy) busy = pid;
        break;
      case Windows::None:
        break;
    }
  }
  if (!busy) return pids.front();
  // Ask the busy one until it answers, as every request of a run is asked (its quit noticed
  // through pid_ meanwhile).
  pid_ = *busy;
  gone_ = false;
  if (auto asked = read(platform_.accessibility.create_application(*busy), "AXWindows"); !asked) {
    pid_.reset();  // a connect that fails leaves the driver unconnected
    return fail(asked.error());
  }
  return *busy;
}

bool MacOSDriver::target_quit() {
  if (!pid_) return false;
  if (!gone_ && !platform_.processes.is_running(*pid_)) gone_ = true;
  return gone_;
}

DriverResult<> MacOSDriver::activate() {
  if (!pid_) return fail("Not connected");
  if (auto r = run_applescript(activate_script(*pid_)); !r) {
    // System Events finds no process of that id once it has ended: that is the quit, not a
    // script error.
    if (target_quit()) return fail(Unanswered::Gone);
    return r;
  }
  platform_.clock.sleep_for(std::chrono::milliseconds(300));
  return {};
}

DriverResult<> MacOSDriver::send_keystrokes(std::string_view script) {
  if (target_quit()) return fail(Unanswered::Gone);
  return run_applescript(std::string(script));
}

DriverResult<> MacOSDriver::run_applescript(const std::string& script) {
  auto output = platform_.processes.run("osascript", {"-e", script});
  if (!output) return fail(fmt::format("osascript failed: {}", output.error()));
  if (!output->status.success()) {
    return fail(fmt::format("AppleScript error: {}", utf8::lossy(output->standard_error)));
  }
  return {};
}

bool check_permission(platform::Accessibility& accessibility) {
  return accessibility.is_process_trusted(false);
}

bool request_permission(platform::Accessibility& accessibility) {
  return accessibility.is_process_trusted(true);
}

}  // namespace korvane::driver
