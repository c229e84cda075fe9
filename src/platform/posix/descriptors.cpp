#include "platform/posix/descriptors.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::platform {
namespace {

std::mutex& creation_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::string errno_text() { return std::strerror(errno); }

// Sets the flags of a descriptor just made; closes it when that fails. An accepted socket
// takes the listener's O_NONBLOCK on macOS and not on Linux, so that flag is always set or
// cleared here.
Result<int> finish(int fd, Blocking blocking) {
  bool ok = ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
  if (ok) {
    const int flags = ::fcntl(fd, F_GETFL);
    const int wanted = blocking == Blocking::no ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    ok = flags >= 0 && (wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0);
  }
  if (!ok) {
    std::string error = errno_text();
    ::close(fd);
    return fail(std::move(error));
  }
  return fd;
}

}  // namespace

std::unique_lock<std::mutex> hold_descriptor_creation() {
  return std::unique_lock<std::mutex>(creation_mutex());
}

Result<std::array<int, 2>> open_pipe() {
  auto lock = hold_descriptor_creation();
  int fds[2];
  if (::pipe(fds) != 0) return fail(errno_text());
  auto read_end = finish(fds[0], Blocking::yes);
  if (!read_end) {
    ::close(fds[1]);
    return fail(read_end.error());
  }
  auto write_end = finish(fds[1], Blocking::yes);
  if (!write_end) {
    ::close(fds[0]);
    return fail(write_end.error());
  }
  return std::array<int, 2>{fds[0], fds[1]};
}

Result<int> open_socket(int domain, int type, Blocking blocking) {
  auto lock = hold_descriptor_creation();
  const int fd = ::socket(domain, type, 0);
  if (fd < 0) return fail(errno_text());
  return finish(fd, blocking);
}

Result<int> accept_connection(int listener, Blocking blocking) {
  auto lock = hold_descriptor_creation();
  int fd;
  do {
    fd = ::accept(listener, nullptr, nullptr);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno_text());
  return finish(fd, blocking);
}

}  // namespace korvane::platform
