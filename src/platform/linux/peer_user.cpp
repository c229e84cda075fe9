// Linux tells a Unix socket's peer through SO_PEERCRED; it has no getpeereid. CMake builds this
// file on Linux only; the guard lets whole-tree compiles for other systems pass over it.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/descriptors.hpp"

#if defined(SO_PEERCRED)
namespace korvane::platform {

Result<uid_t> peer_user(int socket) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return fail(std::strerror(errno));
  }
  return peer.uid;
}

}  // namespace korvane::platform
#endif
