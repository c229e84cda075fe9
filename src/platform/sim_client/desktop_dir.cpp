#include "platform/sim_client/desktop_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include "support/private_dir.hpp"

namespace korvane::sim_client {
namespace fs = std::filesystem;

namespace {

std::string errno_text() { return std::strerror(errno); }

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string trim(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

}  // namespace

fs::path desktop_path() {
  if (const char* dir = std::getenv("KORVANE_SIM_DIR"); dir && *dir) return fs::path(dir);
  // A relative XDG_RUNTIME_DIR is to be ignored, as the XDG rules say: it would name another
  // directory from every working directory.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base = runtime && *runtime == '/' ? fs::path(runtime) : fs::path("/tmp");
  return base / fmt::format("korvane-sim-{}", ::geteuid());
}

Result<fs::path> open_desktop() { return files::open_private_directory(desktop_path()); }

fs::path socket_path(const fs::path& desktop, std::int32_t pid) {
  return desktop / fmt::format("{}.sock", pid);
}

Result<> write_file_atomically(const fs::path& file, const std::string& content) {
  fs::path temp = file;
  temp += fmt::format(".{}.tmp", ::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("Cannot write {}: {}", temp.string(), errno_text()));
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = errno_text();
      ::close(fd);
      ::unlink(temp.c_str());
      return fail(fmt::format("Cannot write {}: {}", temp.string(), why));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string why = errno_text();
    ::unlink(temp.c_str());
    return fail(fmt::format("Cannot replace {}: {}", file.string(), why));
  }
  return {};
}

std::optional<std::string> read_whole_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Result<> append_line(const fs::path& file, const std::string& line) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("Cannot write {}: {}", file.string(), errno_text()));
  std::string text = line + "\n";
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) {
    return fail(fmt::format("Cannot write {}", file.string()));
  }
  return {};
}

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<std::int32_t> read_frontmost(const fs::path& desktop) {
  auto text = read_whole_file(desktop / kFrontmostFile);
  if (!text) return std::nullopt;
  auto value = parse_int(trim(*text));
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

Result<> write_frontmost(const fs::path& desktop, std::int32_t pid) {
  return write_file_atomically(desktop / kFrontmostFile, fmt::format("{}\n", pid));
}

// One line: "pid x y width height". Numbers are read and written without the locale, which a
// window's process may have set to one with a decimal comma.
std::optional<AppWindow> read_app_window(const fs::path& desktop) {
  auto text = read_whole_file(desktop / kAppWindowFile);
  if (!text) return std::nullopt;
  std::istringstream words(*text);
  std::string pid_word;
  double numbers[4] = {};
  if (!(words >> pid_word)) return std::nullopt;
  for (double& n : numbers) {
    std::string word;
    if (!(words >> word)) return std::nullopt;
    auto [end, ec] = fast_float::from_chars(word.data(), word.data() + word.size(), n);
    if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(n)) return std::nullopt;
  }
  auto pid = parse_int(pid_word);
  if (!pid || *pid < 0 || *pid > INT32_MAX || numbers[2] < 0 || numbers[3] < 0) return std::nullopt;
  return AppWindow{static_cast<std::int32_t>(*pid),
                   platform::Rect{{numbers[0], numbers[1]}, {numbers[2], numbers[3]}}};
}

Result<> write_app_window(const fs::path& desktop, const std::optional<AppWindow>& window) {
  const fs::path file = desktop / kAppWindowFile;
  if (!window) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT)
      return fail(fmt::format("Cannot remove {}: {}", file.string(), errno_text()));
    return {};
  }
  const platform::Rect& r = window->frame;
  return write_file_atomically(file, fmt::format("{} {} {} {} {}\n", window->pid, r.origin.x,
                                                 r.origin.y, r.size.width, r.size.height));
}

namespace {

constexpr std::string_view kPasteboardHeader = "pasteboard ";

// Runs `change` holding an exclusive lock on `lock_name` in the directory.
template <class Change>
auto under_lock(const fs::path& desktop, const char* lock_name, Change change)
    -> decltype(change()) {
  const fs::path lock_file = desktop / lock_name;
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(fmt::format("Cannot open {}: {}", lock_file.string(), errno_text()));
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  auto result = change();
  ::close(fd);  // closing lets the lock go
  return result;
}

}  // namespace

PasteboardState read_pasteboard_state(const fs::path& desktop) {
  auto text = read_whole_file(desktop / kPasteboardFile);
  if (!text) return {};
  const std::string_view whole = *text;
  const std::size_t end = whole.find('\n');
  if (end == std::string_view::npos || !whole.starts_with(kPasteboardHeader)) return {};
  auto count =
      parse_int(whole.substr(kPasteboardHeader.size(), end - kPasteboardHeader.size()));
  auto contents = platform::decode_pasteboard(whole.substr(end + 1));
  if (!count || !contents) return {};
  return PasteboardState{*count, std::move(*contents)};
}

Result<std::int64_t> replace_pasteboard(const fs::path& desktop,
                                        const platform::PasteboardContents& contents) {
  return under_lock(desktop, kPasteboardLockFile, [&]() -> Result<std::int64_t> {
    const std::int64_t count = read_pasteboard_state(desktop).change_count + 1;
    auto written = write_file_atomically(
        desktop / kPasteboardFile, fmt::format("{}{}\n", kPasteboardHeader, count) +
                                       platform::encode_pasteboard(contents));
    if (!written) return fail(written.error());
    return count;
  });
}

std::string read_pasteboard(const fs::path& desktop) {
  return read_pasteboard_state(desktop).contents.plain_text();
}

Result<> write_pasteboard(const fs::path& desktop, const std::string& text) {
  auto written = replace_pasteboard(desktop, platform::PasteboardContents::of_text(text));
  if (!written) return fail(written.error());
  return {};
}

// One "key=value" per line; unknown keys are ignored so that older readers keep working.
TrustState read_trust(const fs::path& desktop) {
  TrustState state;
  auto text = read_whole_file(desktop / kTrustFile);
  if (!text) return state;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq));
    auto value = parse_int(trim(line.substr(eq + 1)));
    if (!value) continue;
    if (key == "trusted") state.trusted = *value != 0;
    else if (key == "granted_at_ms") state.granted_at_ms = *value;
    else if (key == "grant_delay_ms") state.grant_delay_ms = *value;
    else if (key == "prompts") state.prompts = static_cast<int>(*value);
  }
  return state;
}

Result<> write_trust(const fs::path& desktop, const TrustState& state) {
  std::string text = fmt::format("trusted={}\ngrant_delay_ms={}\nprompts={}\n",
                                 state.trusted ? 1 : 0, state.grant_delay_ms, state.prompts);
  if (state.granted_at_ms) text += fmt::format("granted_at_ms={}\n", *state.granted_at_ms);
  return write_file_atomically(desktop / kTrustFile, text);
}

Result<> update_trust(const fs::path& desktop, const std::function<void(TrustState&)>& change) {
  return under_lock(desktop, kTrustLockFile, [&]() -> Result<> {
    TrustState state = read_trust(desktop);
    change(state);
    return write_trust(desktop, state);
  });
}

}  // namespace korvane::sim_client
