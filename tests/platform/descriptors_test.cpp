// Descriptors made close-on-exec without Linux's one-call forms.
#include "platform/posix/descriptors.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

bool close_on_exec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }
bool non_blocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

class Descriptors : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int fd : opened_) ::close(fd);
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  int keep(int fd) {
    opened_.push_back(fd);
    return fd;
  }
  // A listening Unix socket in a fresh directory; its path is short enough for every system.
  int listener(Blocking blocking, sockaddr_un& address) {
    char name[] = "/tmp/kfd.XXXXXX";
    EXPECT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    address = {};
    address.sun_family = AF_UNIX;
    const std::string path = (dir_ / "s").string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto fd = open_socket(AF_UNIX, SOCK_STREAM, blocking);
    EXPECT_TRUE(fd) << fd.error();
    keep(*fd);
    EXPECT_EQ(::bind(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(*fd, 4), 0);
    return *fd;
  }
  int connect_to(const sockaddr_un& address) {
    auto fd = open_socket(AF_UNIX, SOCK_STREAM);
    EXPECT_TRUE(fd) << fd.error();
    EXPECT_EQ(::connect(keep(*fd), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return *fd;
  }

  std::vector<int> opened_;
  fs::path dir_;
};

TEST_F(Descriptors, EveryKindIsCloseOnExecAndBlocksAsAsked) {
  sockaddr_un address{};
  // A non-blocking listener hands out connections; each takes the blocking asked of it, not the
  // listener's (macOS would pass the listener's O_NONBLOCK on).
  const int server = listener(Blocking::no, address);
  const int client = connect_to(address);
  connect_to(address);
  auto blocking_peer = accept_connection(server, Blocking::yes);
  ASSERT_TRUE(blocking_peer) << blocking_peer.error();
  auto polling_peer = accept_connection(server, Blocking::no);
  ASSERT_TRUE(polling_peer) << polling_peer.error();
  auto pipe = open_pipe();
  ASSERT_TRUE(pipe) << pipe.error();

  const struct {
    const char* what;
    int fd;
    bool non_blocking;
  } cases[] = {
      {"pipe read end", keep((*pipe)[0]), false},
      {"pipe write end", keep((*pipe)[1]), false},
      {"listening socket", server, true},
      {"connecting socket", client, false},
      {"accepted, blocking", keep(*blocking_peer), false},
      {"accepted, non-blocking", keep(*polling_peer), true},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(close_on_exec(c.fd)) << c.what;
    EXPECT_EQ(non_blocking(c.fd), c.non_blocking) << c.what;
  }
}

TEST_F(Descriptors, AcceptingWithNothingWaitingAnswersAnErrorAtOnce) {
  sockaddr_un address{};
  const int server = listener(Blocking::no, address);
  auto none = accept_connection(server, Blocking::no);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), std::strerror(EAGAIN));
}

TEST_F(Descriptors, PeerUserIsThisProcesssUserAndNeedsASocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  keep(pair[0]);
  keep(pair[1]);
  auto peer = peer_user(pair[0]);
  ASSERT_TRUE(peer) << peer.error();
  EXPECT_EQ(*peer, ::geteuid());

  auto pipe = open_pipe();
  ASSERT_TRUE(pipe);
  keep((*pipe)[0]);
  keep((*pipe)[1]);
  EXPECT_FALSE(peer_user((*pipe)[0]));
}

}  // namespace
}  // namespace korvane::platform
