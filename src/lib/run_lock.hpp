#pragma once
// One automation run at a time for the whole user, whichever front end starts it: two runs would
// drive the same target window at once. The lock is a POSIX record lock on "run.lock" in the
// user's runtime directory (Paths::runtime_directory), so the system drops it when its process
// ends, however it ends, and anyone can ask which process holds it (the target of a stop request
// from another process). The file is opened close-on-exec and record locks do not pass to
// children, so programs a run starts never keep it.
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "platform/paths.hpp"
#include "support/result.hpp"

namespace korvane::lib {

class RunLock {
 public:
  // Takes the lock without waiting. Fails with "An automation run is already in progress" when a
  // run holds it, in this process or another, or says why the runtime directory cannot be used.
  static Result<RunLock> take(platform::Paths& paths);

  // The process of another front end whose run holds the lock; nothing when no run does, or when
  // the run is this process's own.
  static Result<std::optional<pid_t>> holder(platform::Paths& paths);

  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  // Lets the lock go.
  ~RunLock();

 private:
  explicit RunLock(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;  // empty once moved from
};

}  // namespace korvane::lib
