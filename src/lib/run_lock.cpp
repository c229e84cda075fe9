#include "lib/run_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "lib/automation_runner.hpp"
#include "support/private_dir.hpp"

namespace korvane::lib {
namespace fs = std::filesystem;
namespace {

// A process's record locks on a file all go when it closes any descriptor of that file, so this
// process opens the lock file at most once at a time: held files keep their descriptor here, and
// a file is opened to ask for its holder only while this process does not hold it.
struct HeldFiles {
  std::mutex mutex;
  std::map<fs::path, int> descriptors;
};

HeldFiles& held_files() {
  static HeldFiles files;
  return files;
}

Result<fs::path> lock_file(platform::Paths& paths) {
  auto dir = paths.runtime_directory();
  if (!dir) return fail("Cannot take the run lock: no runtime directory");
  auto opened = files::open_private_directory(*dir);
  if (!opened) return fail("Cannot take the run lock: " + opened.error());
  return *opened / "run.lock";
}

Result<int> open_lock_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return fail(fmt::format("Cannot take the run lock: cannot open {}: {}", file.string(),
                            std::strerror(errno)));
  }
  return fd;
}

struct flock whole_file(short type) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = 0;
  region.l_len = 0;  // to the end, however long
  return region;
}

}  // namespace

Result<RunLock> RunLock::take(platform::Paths& paths) {
  auto file = lock_file(paths);
  if (!file) return fail(file.error());
  auto& held = held_files();
  std::lock_guard guard(held.mutex);
  if (held.descriptors.count(*file) != 0) return fail(kRunInProgress);
  auto fd = open_lock_file(*file);
  if (!fd) return fail(fd.error());
  struct flock region = whole_file(F_WRLCK);
  if (::fcntl(*fd, F_SETLK, &region) != 0) {
    const int error = errno;
    ::close(*fd);
    if (error == EACCES || error == EAGAIN) return fail(kRunInProgress);
    return fail(fmt::format("Cannot take the run lock: {}", std::strerror(error)));
  }
  held.descriptors.emplace(*file, *fd);
  return RunLock(*file);
}

Result<std::optional<pid_t>> RunLock::holder(platform::Paths& paths) {
  auto file = lock_file(paths);
  if (!file) return fail(file.error());
  auto& held = held_files();
  std::lock_guard guard(held.mutex);
  if (held.descriptors.count(*file) != 0) return std::optional<pid_t>();
  auto fd = open_lock_file(*file);
  if (!fd) return fail(fd.error());
  struct flock region = whole_file(F_WRLCK);
  const int rc = ::fcntl(*fd, F_GETLK, &region);
  const int error = errno;
  ::close(*fd);
  if (rc != 0) return fail(fmt::format("Cannot read the run lock: {}", std::strerror(error)));
  if (region.l_type == F_UNLCK || region.l_pid <= 0) return std::optional<pid_t>();
  return std::optional<pid_t>(region.l_pid);
}

RunLock::RunLock(RunLock&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    RunLock old(std::move(*this));
    file_ = std::move(other.file_);
    other.file_.clear();
  }
  return *this;
}

RunLock::~RunLock() {
  if (file_.empty()) return;
  auto& held = held_files();
  std::lock_guard guard(held.mutex);
  auto it = held.descriptors.find(file_);
  if (it == held.descriptors.end()) return;
  ::close(it->second);  // closing lets the lock go
  held.descriptors.erase(it);
}

}  // namespace korvane::lib
