#pragma once
// Descriptors that the programs we start must not inherit. Linux can create a descriptor
// close-on-exec in one call; macOS cannot, so the flag is set right after creation, and starting
// a child waits while another thread is between the two.
#include <sys/types.h>

#include <array>
#include <mutex>

#include "support/result.hpp"

namespace korvane::platform {

enum class Blocking { yes, no };

// A pipe, [read end, write end], both ends close-on-exec.
Result<std::array<int, 2>> open_pipe();
// A socket, close-on-exec.
Result<int> open_socket(int domain, int type, Blocking blocking = Blocking::yes);
// The next waiting connection, close-on-exec; an error (EAGAIN) when there is none. The
// listener must be non-blocking: accepting holds the lock that starting a child waits for.
Result<int> accept_connection(int listener, Blocking blocking = Blocking::yes);

// Held while a child process starts, so that it sees no descriptor still without its flag.
[[nodiscard]] std::unique_lock<std::mutex> hold_descriptor_creation();

// The user id of the process at the other end of a connected Unix socket.
Result<uid_t> peer_user(int socket);

}  // namespace korvane::platform
