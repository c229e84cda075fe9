// macOS and the BSDs tell a Unix socket's peer through getpeereid (Linux: linux/peer_user.cpp).
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix/descriptors.hpp"

namespace korvane::platform {

Result<uid_t> peer_user(int socket) {
  uid_t uid = 0;
  gid_t gid = 0;
  if (::getpeereid(socket, &uid, &gid) != 0) return fail(std::strerror(errno));
  return uid;
}

}  // namespace korvane::platform
