// Finding the target's process, bringing it to the front, the permission, and AppleScript.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>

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

// The first line of the output: up to the first line feed, without one carriage return before it.
std::string_view first_line(std::string_view text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return text;
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string activate_script(std::int32_t pid) {
  return fmt::format(
      "tell application \"System Events\" to set frontmost of (first process whose unix id is {}) "
      "to true",
      pid);
}

Result<> MacOSDriver::connect() {
  auto output = platform_.processes.run("pgrep", {"-f", "TurboTax"});
  if (!output) return fail(fmt::format("Failed to run pgrep: {}", output.error()));
  const std::string text = utf8::lossy(output->standard_output);
  const auto pid = parse_pid(common::trim_white_space(first_line(text)));
  if (!pid) return fail("TurboTax Desktop is not running");
  pid_ = *pid;
  log::info(log::kDriver, "Connected to TurboTax Desktop (PID {})", *pid);
  return {};
}

Result<> MacOSDriver::activate() {
  if (!pid_) return fail("Not connected");
  if (auto r = run_applescript(activate_script(*pid_)); !r) return r;
  platform_.clock.sleep_for(std::chrono::milliseconds(300));
  return {};
}

Result<> MacOSDriver::run_applescript(const std::string& script) {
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
