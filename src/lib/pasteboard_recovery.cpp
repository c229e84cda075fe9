#include "lib/pasteboard_recovery.hpp"

#include <sys/stat.h>

#include "automation/executor/pasteboard_rescue.hpp"
#include "lib/run_lock.hpp"
#include "support/logging.hpp"

namespace korvane::lib {

void recover_pasteboard_at_start(platform::Platform& platform) {
  const auto file = executor::rescue_file_path(platform.paths);
  struct stat info {};
  if (!file || ::lstat(file->c_str(), &info) != 0) return;
  // A run that holds the lock owns the file; once we hold it, no run can start meanwhile.
  auto lock = RunLock::take(platform.paths);
  if (!lock) {
    log::info(log::kLib, "The pasteboard saved for a run is left to it: {}", lock.error());
    return;
  }
  if (auto recovered = executor::recover_pasteboard(platform.pasteboard, *file); !recovered) {
    log::warn(log::kLib, "The pasteboard saved by a run that ended by force is left for later: {}",
              recovered.error());
  }
}

}  // namespace korvane::lib
