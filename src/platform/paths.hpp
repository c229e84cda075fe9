#pragma once
#include <filesystem>
#include <optional>

namespace korvane::platform {

// Where the application finds itself and keeps its files. By default the log and the debug
// bundles live beside the executable; a back end whose executable directory is not ours to
// write (an application bundle on macOS) puts them elsewhere.
class Paths {
 public:
  virtual ~Paths() = default;
  // The running executable's path, or nothing when the system cannot tell.
  virtual std::optional<std::filesystem::path> executable_path() = 0;
  // The directory of the log files; nothing when it cannot be told.
  virtual std::optional<std::filesystem::path> log_directory();
  // The directory that holds every debug bundle directory; nothing when it cannot be told.
  virtual std::optional<std::filesystem::path> debug_bundles_directory();
  // The application's own files that outlive a run (which charities were entered): beside the
  // executable in "korvane-data" by default; nothing when it cannot be told. Whoever writes
  // there makes it private (files::make_private_directory).
  virtual std::optional<std::filesystem::path> data_directory();
  // Where this user's processes of the application meet (the run lock): korvane-<uid> under
  // XDG_RUNTIME_DIR, else under TMPDIR (per user on macOS), else under /tmp; a variable that
  // is not an absolute path is passed over. Not created here;
  // whoever uses it checks that it is private (files::open_private_directory).
  virtual std::optional<std::filesystem::path> runtime_directory();
};

}  // namespace korvane::platform
