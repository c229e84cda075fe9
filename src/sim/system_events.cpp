// The stand-in tools: a System Events interpreter for the few scripts the driver sends, pgrep,
// pbcopy and open. They answer with the exit codes and error texts of the real tools.
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "sim/pasteboard_encoding.hpp"
#include "sim/world.hpp"
#include "sim/world_impl.hpp"

namespace korvane::sim {

namespace {

constexpr std::string_view kSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr std::string_view kTell = "tell application \"System Events\"";

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool consume(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// One command of System Events, parsed.
struct Command {
  enum Kind { Key, Delay, Front } kind = Key;
  std::string key;  // "a", "tab", "escape", or typed text
  bool command = false;
  double seconds = 0;
  std::int64_t pid = 0;
};

std::optional<Command> parse_command(std::string_view line) {
  line = trim(line);
  Command c;
  if (consume(line, "keystroke ")) {
    if (consume(line, "tab")) {
      c.key = "tab";
    } else if (consume(line, "return")) {
      c.key = "return";
    } else if (line.size() >= 2 && line.front() == '"') {
      const auto close = line.find('"', 1);
      if (close == std::string_view::npos) return std::nullopt;
      c.key = std::string(line.substr(1, close - 1));
      line.remove_prefix(close + 1);
    } else {
      return std::nullopt;
    }
    line = trim(line);
    if (line.empty()) return c;
    if (line == "using command down" || line == "using {command down}") {
      c.command = true;
      return c;
    }
    return std::nullopt;
  }
  if (consume(line, "key code ")) {
    int code = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
    if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
    if (code == 53)
      c.key = "escape";
    else if (code == 48)
      c.key = "tab";
    else if (code == 36)
      c.key = "return";
    else
      c.key = "code " + std::to_string(code);
    return c;
  }
  if (consume(line, "delay ")) {
    c.kind = Command::Delay;
    char* end = nullptr;
    const std::string number(line);
    c.seconds = std::strtod(number.c_str(), &end);
    if (number.empty() || *end != '\0' || c.seconds < 0) return std::nullopt;
    return c;
  }
  if (consume(line, "set frontmost of (first process whose unix id is ")) {
    c.kind = Command::Front;
    const auto close = line.find(')');
    if (close == std::string_view::npos || trim(line.substr(close + 1)) != "to true")
      return std::nullopt;
    const std::string_view number = line.substr(0, close);
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), c.pid);
    if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return c;
  }
  return std::nullopt;
}

// The commands of a script, or nothing when it is not one this interpreter knows.
std::optional<std::vector<Command>> parse_script(std::string_view script) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= script.size()) {
    auto end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    auto line = trim(script.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  std::vector<Command> commands;
  if (lines.size() == 1) {
    std::string_view line = lines[0];
    if (!consume(line, kTell) || !consume(line, " to ")) return std::nullopt;
    auto c = parse_command(line);
    if (!c) return std::nullopt;
    commands.push_back(*c);
    return commands;
  }
  if (lines.size() < 2 || lines.front() != kTell || lines.back() != "end tell") return std::nullopt;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    auto c = parse_command(lines[i]);
    if (!c) return std::nullopt;
    commands.push_back(*c);
  }
  return commands;
}

ToolResult failure(int code, std::string error) {
  ToolResult r;
  r.exit_code = code;
  r.standard_error = std::move(error);
  return r;
}

}  // namespace

ToolResult World::Impl::osascript(std::string_view script) {
  auto commands = parse_script(script);
  if (!commands)
    return failure(1, "syntax error: Expected end of line but found unknown token. (-2741)\n");
  ToolResult result;
  for (const auto& c : *commands) {
    switch (c.kind) {
      case Command::Delay:
        result.elapsed += std::chrono::duration_cast<Duration>(std::chrono::duration<double>(c.seconds));
        break;
      case Command::Front: {
        Target* t = target(static_cast<std::int32_t>(c.pid));
        if (!t || !t->running || c.pid != static_cast<std::int32_t>(c.pid)) {
          ToolResult r = failure(1,
                                 "execution error: System Events got an error: Can’t get process 1 "
                                 "whose unix id = " +
                                     std::to_string(c.pid) + ". Invalid index. (-1719)\n");
          r.elapsed = result.elapsed;
          return r;
        }
        front = t->pid;
        break;
      }
      case Command::Key:
        if (!trusted) {
          ToolResult r = failure(1,
                                 "execution error: System Events got an error: osascript is not "
                                 "allowed to send keystrokes. (1002)\n");
          r.elapsed = result.elapsed;
          return r;
        }
        if (c.key == "tab" || c.key == "escape" || c.key == "return" || c.command ||
            c.key.rfind("code ", 0) == 0)
          key(c.key, c.command);
        else
          type_text(c.key);
        break;
    }
  }
  return result;
}

void World::Impl::type_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Whole UTF-8 sequences, one key each.
    std::size_t n = 1;
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    key(text.substr(i, n), false);
    i += n;
  }
}

ToolResult World::Impl::run_tool(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& input, const Environment& environment) {
  const std::string name = program.substr(program.rfind('/') == std::string::npos
                                              ? 0
                                              : program.rfind('/') + 1);
  ToolResult r;
  if (name == "osascript") {
    std::string script;
    bool have_script = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "-e" && i + 1 < args.size()) {
        if (have_script) script += '\n';
        script += args[++i];
        have_script = true;
      } else {
        have_script = false;
        break;
      }
    }
    if (!have_script)
      r = failure(1,
                  "usage: osascript [-l language] [-e script] [-i] [-s {ehso}] [programfile] "
                  "[argument ...]\n");
    else
      r = osascript(script);
    ScriptRun run;
    run.script = script;
    run.exit_code = r.exit_code;
    run.standard_error = r.standard_error;
    run.at = seconds(now);
    rec.scripts.push_back(std::move(run));
  } else if (name == "pgrep") {
    bool full = false;
    std::optional<std::string> pattern;
    for (const auto& a : args) {
      if (a == "-f")
        full = true;
      else if (!a.empty() && a[0] == '-')
        r = failure(2, "pgrep: illegal option -- " + a.substr(1) + "\n");
      else
        pattern = a;
    }
    if (!pattern && r.exit_code == 0)
      r = failure(2, "usage: pgrep [-Lfilnoqvx] [-d delim] pattern ...\n");
    for (const auto& t : targets) {
      if (r.exit_code != 0) break;
      if (!t->running) continue;
      const std::string& line = t->def.command_line;
      const std::string subject = full ? line : line.substr(line.rfind('/') + 1);
      if (subject.find(*pattern) != std::string::npos)
        r.standard_output += std::to_string(t->pid) + "\n";
    }
    if (r.exit_code == 0 && r.standard_output.empty()) r.exit_code = 1;
  } else if (name == "pbcopy") {
    replace_pasteboard(platform::PasteboardContents::of_text(
        pasteboard_text_from_bytes(input, utf8_locale(environment))));
  } else if (name == "pbpaste") {
    r.standard_output =
        bytes_from_pasteboard_text(pasteboard.plain_text(), utf8_locale(environment));
  } else if (name == "open") {
    if (args.empty()) {
      r = failure(1, "Usage: open [-e] [-t] [-f] [-W] [-R] [-n] [-g] [-h] [-s <partial SDK name>]"
                     "[-b <bundle identifier>] [-a <application>] [-u URL] [filenames] [--args "
                     "arguments]\n");
    } else {
      for (const auto& a : args) {
        if (a == kSettingsAddress && def.grant_after_settings && !trusted) {
          schedule(*def.grant_after_settings, [this] { trusted = true; });
        }
      }
    }
  } else {
    r.found = false;
    r.exit_code = 127;
    r.standard_error = "No such file or directory";
    return r;
  }
  ToolRun run;
  run.program = name;
  run.args = args;
  run.standard_input = input;
  run.exit_code = r.exit_code;
  run.at = seconds(now);
  rec.tools.push_back(std::move(run));
  return r;
}

ToolResult World::run_tool(const std::string& program, const std::vector<std::string>& args,
                           const std::string& standard_input, const Environment& environment) {
  std::lock_guard lock(mutex_);
  return impl_->run_tool(program, args, standard_input, environment);
}

ToolResult World::run_osascript(std::string_view script) {
  std::lock_guard lock(mutex_);
  return impl_->run_tool("osascript", {"-e", std::string(script)}, {}, {});
}

}  // namespace korvane::sim
