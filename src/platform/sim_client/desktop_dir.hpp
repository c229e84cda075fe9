#pragma once
// Where the processes of the simulated desktop meet: one private directory per user that holds
// each target's socket (<pid>.sock), which target is frontmost, the pasteboard, the accessibility
// trust state, where the application's own window lies and a log of what `open` was asked to do.
//
// The directory is ${KORVANE_SIM_DIR} when set, else ${XDG_RUNTIME_DIR:-/tmp}/korvane-sim-<uid>.
// It is created 0700 and refused when it belongs to another user or others may write into it,
// because whoever can plant a socket there could pose as a target.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/ax_types.hpp"
#include "platform/pasteboard.hpp"
#include "support/result.hpp"

namespace korvane::sim_client {

// The directory's path from the environment; not checked.
std::filesystem::path desktop_path();

// Creates the directory when missing and checks that it is ours and private.
Result<std::filesystem::path> open_desktop();

// The socket of the target with this pid.
std::filesystem::path socket_path(const std::filesystem::path& desktop, std::int32_t pid);

// Replaces a file's whole content at once (temporary file and rename), mode 0600.
Result<> write_file_atomically(const std::filesystem::path& file, const std::string& content);
std::optional<std::string> read_whole_file(const std::filesystem::path& file);
// Appends one line with a single write, so concurrent writers do not interleave.
Result<> append_line(const std::filesystem::path& file, const std::string& line);

// Milliseconds since the Unix epoch: the one clock all processes of the desktop share.
std::int64_t epoch_ms();

// Which target is frontmost; absent when none has been brought to the front yet.
std::optional<std::int32_t> read_frontmost(const std::filesystem::path& desktop);
Result<> write_frontmost(const std::filesystem::path& desktop, std::int32_t pid);

// The window of the application under test, as its shell reports it (or as a target program
// places one for a headless run): who owns it (0: a process the desktop does not know) and its
// frame. A target consults it whenever a click arrives, since a click there lands on that window.
struct AppWindow {
  std::int32_t pid = 0;
  platform::Rect frame;
};
std::optional<AppWindow> read_app_window(const std::filesystem::path& desktop);
// Nothing removes the file: the window is hidden or gone.
Result<> write_app_window(const std::filesystem::path& desktop, const std::optional<AppWindow>& window);

// The general pasteboard: its items with their types, and how often it has changed. The file
// holds a first line "pasteboard N" (N: the change count) and the items as CBOR; a missing or
// unreadable file is an empty pasteboard that never changed.
struct PasteboardState {
  std::int64_t change_count = 0;
  platform::PasteboardContents contents;
};
PasteboardState read_pasteboard_state(const std::filesystem::path& desktop);
// Replaces the contents and moves the change count on, under a lock, so that writers at the
// same moment each count; answers the new count.
Result<std::int64_t> replace_pasteboard(const std::filesystem::path& desktop,
                                        const platform::PasteboardContents& contents);
// The text pbpaste reads (PasteboardContents::plain_text), and what pbcopy leaves: one item
// of plain text.
std::string read_pasteboard(const std::filesystem::path& desktop);
Result<> write_pasteboard(const std::filesystem::path& desktop, const std::string& text);

// The accessibility permission of the application under test. A missing file means "never
// granted", as on a fresh system. Opening the Accessibility settings schedules the grant, as a
// user who toggles the switch some moments later would.
struct TrustState {
  bool trusted = false;
  std::optional<std::int64_t> granted_at_ms;  // trusted from this time on
  std::int64_t grant_delay_ms = 1000;         // how long after opening the settings
  // Times the application asked with the prompt option.
  int prompts = 0;

  bool trusted_at(std::int64_t now_ms) const {
    return trusted || (granted_at_ms && now_ms >= *granted_at_ms);
  }
};
TrustState read_trust(const std::filesystem::path& desktop);
Result<> write_trust(const std::filesystem::path& desktop, const TrustState& state);
// Reads, changes and writes the state under a lock, so that a prompt counted by the application
// cannot undo a grant that `open` writes at the same moment.
Result<> update_trust(const std::filesystem::path& desktop,
                      const std::function<void(TrustState&)>& change);

// File names inside the directory.
inline constexpr const char* kFrontmostFile = "frontmost";
inline constexpr const char* kPasteboardFile = "pasteboard";
inline constexpr const char* kPasteboardLockFile = "pasteboard.lock";
inline constexpr const char* kTrustFile = "trust";
inline constexpr const char* kTrustLockFile = "trust.lock";
inline constexpr const char* kOpenLogFile = "open.log";
inline constexpr const char* kAppWindowFile = "window";

}  // namespace korvane::sim_client
