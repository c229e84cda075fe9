// The child-process wrapper against real programs.
#include "platform/posix/posix_processes.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace korvane::platform {
namespace {

TEST(PosixProcesses, CapturesOutputAndTellsAnExitCodeFromASignal) {
  PosixProcesses p;
  auto ok = p.run("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->standard_output, "out");
  EXPECT_EQ(ok->standard_error, "err");
  EXPECT_TRUE(ok->status.exited);
  EXPECT_EQ(ok->status.code, 3);
  EXPECT_EQ(ok->status.describe(), "exit status: 3");
  EXPECT_FALSE(ok->status.success());

  auto killed = p.run("sh", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(killed);
  EXPECT_FALSE(killed->status.exited);
  EXPECT_EQ(killed->status.signal, SIGTERM);
  EXPECT_EQ(killed->status.describe(), "signal: 15");
}

TEST(PosixProcesses, ArgumentsAreNeverShellText) {
  PosixProcesses p;
  const std::string tricky = "a b; echo injected $(id) 'q' \"d\"";
  auto out = p.run("printf", {"%s", tricky});
  ASSERT_TRUE(out);
  EXPECT_EQ(out->standard_output, tricky);
}

TEST(PosixProcesses, FeedsLargeInputWhileDrainingLargeOutput) {
  PosixProcesses p;
  std::string input(1 << 20, 'x');  // more than any pipe buffer, both ways at once
  RunOptions options;
  options.stdin_data = input;
  auto out = p.run("cat", {}, options);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->standard_output.size(), input.size());

  // A child that reads nothing and exits does not stall or kill us.
  options.stdin_data = std::string(1 << 20, 'y');
  auto ignored = p.run("true", {}, options);
  ASSERT_TRUE(ignored);
  EXPECT_TRUE(ignored->status.success());
}

TEST(PosixProcesses, RunsInAWorkingDirectoryAndReportsStartFailures) {
  PosixProcesses p;
  RunOptions options;
  options.working_directory = "/usr";
  auto pwd = p.run("pwd", {}, options);
  ASSERT_TRUE(pwd);
  EXPECT_EQ(pwd->standard_output, "/usr\n");

  options.working_directory = "/nonexistent-korvane-dir";
  auto missing_dir = p.run("pwd", {}, options);
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error(), "No such file or directory");

  auto missing_program = p.run("korvane-no-such-program", {});
  ASSERT_FALSE(missing_program);
  EXPECT_EQ(missing_program.error(), "No such file or directory");
  EXPECT_EQ(p.start("korvane-no-such-program", {}).error(), "No such file or directory");
}

TEST(PosixProcesses, AChildSeesNoneOfItsPipesOtherEnds) {
  // Descriptors 3 to 9 that the test harness opened without close-on-exec may reach the child
  // (macOS closes them too); they are no fault of ours.
  std::set<std::string> inheritable;
  for (int fd = 3; fd <= 9; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags != -1 && !(flags & FD_CLOEXEC)) inheritable.insert(std::to_string(fd));
  }
  PosixProcesses p;
  RunOptions options;
  options.stdin_data = "in";  // three pipes: six descriptors, on the lowest free numbers
  auto out = p.run("sh", {"-c", "for fd in 3 4 5 6 7 8 9; do "
                               "if { true >&$fd; } 2>/dev/null; then echo $fd; fi; done"},
                   options);
  ASSERT_TRUE(out) << out.error();
  std::istringstream seen(out->standard_output);
  for (std::string fd; std::getline(seen, fd);) {
    EXPECT_TRUE(inheritable.count(fd)) << "the child has descriptor " << fd;
  }
}

// Whether a child of this process has ended and not been reaped (asked without reaping it).
bool has_zombie_child() {
  siginfo_t info{};
  if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;  // no children
  return info.si_pid != 0;
}

TEST(PosixProcesses, StartedChildrenAreReapedWithoutWaiting) {
  PosixProcesses p;
  const auto marker = std::filesystem::temp_directory_path() /
                      ("korvane-started-" + std::to_string(::getpid()));
  ASSERT_TRUE(p.start("touch", {marker.string()}));
  // The child runs on its own; wait for its effect, then make sure no zombie is left.
  for (int i = 0; i < 500 && !std::filesystem::exists(marker); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  std::filesystem::remove(marker);
  // The reaper collects it shortly after it ends: no child of ours stays a zombie.
  bool zombie = true;
  for (int i = 0; i < 500 && zombie; ++i) {
    zombie = has_zombie_child();
    if (zombie) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(zombie);
}

}  // namespace
}  // namespace korvane::platform
