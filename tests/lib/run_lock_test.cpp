// One run at a time across processes, and stop requests to the run of another process. The other
// front end is a real child process that takes the lock with the same code.
#include "lib/run_lock.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "automation/executor/pasteboard_rescue.hpp"
#include "command_fixture.hpp"
#include "lib/pasteboard_recovery.hpp"
#include "support/json_text.hpp"
#include "support/log_capture.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

// Waits at most `timeout` for one byte on `fd`; '\0' when none came.
char read_byte(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return '\0';
  char c = '\0';
  return ::read(fd, &c, 1) == 1 ? c : '\0';
}

// Another front end in a process of its own (run_lock_holder), sharing the test's runtime
// directory; it keeps the lock, if it got it, until it is ended.
class OtherFrontEnd {
 public:
  explicit OtherFrontEnd(platform::Paths& paths) {
    const std::string dir = paths.runtime_directory()->string();
    int report[2], control[2];
    EXPECT_EQ(::pipe(report), 0);
    EXPECT_EQ(::pipe(control), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(control[0], STDIN_FILENO);
      ::dup2(report[1], STDOUT_FILENO);
      for (int fd : {report[0], report[1], control[0], control[1]}) ::close(fd);
      ::execl(KORVANE_RUN_LOCK_HOLDER, KORVANE_RUN_LOCK_HOLDER, dir.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(report[1]);
    ::close(control[0]);
    report_ = report[0];
    control_ = control[1];
    state_ = read_byte(report_, std::chrono::seconds(10));
  }
  ~OtherFrontEnd() { end(); }
  OtherFrontEnd(const OtherFrontEnd&) = delete;
  OtherFrontEnd& operator=(const OtherFrontEnd&) = delete;

  // Ends the process, which lets its lock go.
  void end() {
    if (pid_ <= 0) return;
    ::close(control_);
    ::waitpid(pid_, nullptr, 0);
    ::close(report_);
    pid_ = -1;
  }
  pid_t pid() const { return pid_; }
  bool holds_lock() const { return state_ == 'L'; }
  bool refused() const { return state_ == 'E'; }
  // Whether a stop request reaches it within 10 s.
  bool saw_stop() { return read_byte(report_, std::chrono::seconds(10)) == 'S'; }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  int control_ = -1;
  char state_ = '\0';
};

TEST(RunLock, OneRunAtATimeForTheUserAndGoneWithItsProcess) {
  sim::Desktop desktop;
  {
    auto mine = lib::RunLock::take(desktop.paths());
    ASSERT_TRUE(mine) << mine.error();
    auto again = lib::RunLock::take(desktop.paths());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "An automation run is already in progress");
    auto holder = lib::RunLock::holder(desktop.paths());
    ASSERT_TRUE(holder) << holder.error();
    EXPECT_FALSE(*holder);  // this process's own run: nobody else to ask
    OtherFrontEnd refused(desktop.paths());
    EXPECT_TRUE(refused.refused());
  }
  OtherFrontEnd other(desktop.paths());
  ASSERT_TRUE(other.holds_lock());
  auto holder = lib::RunLock::holder(desktop.paths());
  ASSERT_TRUE(holder && *holder);
  EXPECT_EQ(**holder, other.pid());
  auto refused = lib::RunLock::take(desktop.paths());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "An automation run is already in progress");

  other.end();
  EXPECT_TRUE(lib::RunLock::take(desktop.paths()));
}

const char* kGuide =
    R"({"version":"1","year":2025,"generatedAt":"t","totalCharities":1,"totalScreens":1,)"
    R"("totalValue":5,"charities":[{"charityName":"Food Bank","screens":[)"
    R"({"screenName":"Start","actions":[{"type":"click","target":"Continue"}]}]}]})";

TEST(RunAutomation, IsRefusedWhileAnotherProcessRunsAndNeverTouchesTheTarget) {
  testing::CommandFixture f(
      sim::TargetBuilder().frontmost().screen("Start").button("Continue").screen("Done").build());
  const std::string args = std::string(R"({"json":)") + json::quote(kGuide) + "}";
  {
    OtherFrontEnd other(f.desktop.paths());
    ASSERT_TRUE(other.holds_lock());
    auto call = f.call("run_automation", args);
    ASSERT_TRUE(call.answer && !call.answer->has_value());
    EXPECT_EQ(call.answer->error(), "An automation run is already in progress");
    EXPECT_TRUE(f.desktop.world().record().scripts.empty());
    EXPECT_TRUE(f.sink->events.empty());
  }
  auto call = f.call("run_automation", args);
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_TRUE(call.answer->value().starts_with(R"({"succeeded":1,)")) << **call.answer;
}

TEST(RunAutomation, RefusesARuntimeDirectoryOthersMayWriteInto) {
  testing::CommandFixture f;
  const auto dir = *f.desktop.paths().runtime_directory();
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  auto call = f.call("run_automation", std::string(R"({"json":)") + json::quote(kGuide) + "}");
  ASSERT_TRUE(call.answer && !call.answer->has_value());
  EXPECT_EQ(call.answer->error(),
            "Cannot take the run lock: " + dir.string() + " is writable by other users");
  EXPECT_TRUE(f.desktop.world().record().scripts.empty());
}

TEST(StopAutomation, AsksTheRunOfAnotherProcessToStop) {
  testing::CommandFixture f;
  OtherFrontEnd other(f.desktop.paths());
  ASSERT_TRUE(other.holds_lock());
  log::LogCapture capture;
  auto call = f.call("stop_automation");
  ASSERT_TRUE(call.answer && call.answer->has_value());
  EXPECT_EQ(**call.answer, "true");
  EXPECT_TRUE(other.saw_stop());
  EXPECT_EQ(capture.lines(),
            (std::vector<std::string>{
                "[INFO] korvane_lib: Automation stop requested",
                "[INFO] korvane_lib: Asked process " + std::to_string(other.pid()) +
                    " to stop its automation run"}));
}

// At start-up, what a killed run left saved is put back, unless a run of another process goes on:
// the file is then that run's own, and its value on the pasteboard is meant to be there.
TEST(PasteboardAtStart, RestoresWhatAKilledRunLeftButNeverUnderALiveRun) {
  sim::Desktop desktop;
  const platform::PasteboardContents users{
      {platform::PasteboardItem{{{"public.png", std::string("\x89PNG\0", 5)}}}}};
  const auto file = *executor::rescue_file_path(desktop.paths());
  const auto run_lock_file = *desktop.paths().runtime_directory() / "run.lock";

  // Nothing left: nothing read, no lock taken.
  lib::recover_pasteboard_at_start(desktop.platform());
  EXPECT_EQ(desktop.pasteboard_calls().reads, 0);
  EXPECT_FALSE(fs::exists(run_lock_file));

  executor::RescueRecord record;
  record.saved = users;
  record.salt = "0123456789abcdef";
  record.writes = {{record.note_of("Goodwill"), std::nullopt}};  // killed before it looked
  ASSERT_TRUE(executor::RescueFile::create(file, record));
  desktop.world().set_pasteboard("Goodwill");
  {
    OtherFrontEnd other(desktop.paths());
    ASSERT_TRUE(other.holds_lock());
    lib::recover_pasteboard_at_start(desktop.platform());
    EXPECT_EQ(desktop.world().pasteboard(), "Goodwill");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(desktop.pasteboard_calls().reads, 0);
  }
  lib::recover_pasteboard_at_start(desktop.platform());
  EXPECT_EQ(desktop.world().pasteboard_contents(), users);
  EXPECT_FALSE(fs::exists(file));
  // The lock went with the recovery: a run may start.
  EXPECT_TRUE(lib::RunLock::take(desktop.paths()));
}

}  // namespace
}  // namespace korvane
