// One screen played against the simulated target running as its own process, reached the way
// the application reaches it on Linux: accessibility and clicks over the target's socket, and
// osascript and pbcopy as the stand-in programs found through PATH, on the real clock.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "platform/posix/posix_processes.hpp"
#include "platform/posix/system_clock.hpp"
#include "platform/sim_client/desktop_pasteboard.hpp"
#include "platform/sim_client/remote_accessibility.hpp"
#include "platform/sim_client/remote_mouse_events.hpp"
#include "platform/sim_client/remote_own_window.hpp"

extern char** environ;

namespace korvane::driver {
namespace {

namespace fs = std::filesystem;

// The labels here must stay in step with the actions and expected record text in the test. The
// currency field is recorded differently from what is typed: "$1,250" is expected back as
// "1,250.00".
constexpr const char* kScenario = R"({"trusted": true, "targets": [{"screens": [
  {"heading": "Tell us about the charity", "elements": [
    {"textField": "Name of charity"},
    {"textField": "Amount", "format": "currency"},
    {"popup": "State", "options": ["Oregon", "Texas", "Washington"]},
    {"checkBox": "Cash"},
    {"button": "Continue"}]},
  {"heading": "Your charities and donations", "elements": [{"button": "Done"}]}]}]})";

// The driver asks no path of the platform here; this holds on every system.
class NoPaths final : public platform::Paths {
 public:
  std::optional<fs::path> executable_path() override { return std::nullopt; }
};

class RealTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("KORVANE_BUILD_DIR");
    // A failed assertion in SetUp skips the test body, but TearDown still runs, so it has to cope
    // with a target that was never started.
    ASSERT_NE(build, nullptr) << "run through ctest";
    const fs::path target_bin = fs::path(build) / "tools/sim/korvane-sim-target";
    const fs::path sim_bin = fs::path(build) / "sim-bin";
    ASSERT_TRUE(fs::exists(target_bin)) << target_bin;

    // A private desktop directory, so that other simulated targets on this machine are not seen.
    dir_ = fs::temp_directory_path() / ("korvane-driver-real-" + std::to_string(::getpid()));
    // Process ids are reused, so a directory of this name may be left from an earlier run.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    fs::permissions(dir_, fs::perms::owner_all);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the target is started.
    std::ofstream(dir_ / "scenario.json") << kScenario;
    ::setenv("KORVANE_SIM_DIR", dir_.c_str(), 1);

    const std::string scenario = (dir_ / "scenario.json").string();
    const std::string record = (dir_ / "record.json").string();
    std::vector<std::string> args = {target_bin.string(), "--scenario", scenario, "--record",
                                     record};
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn
    // call has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error number itself, hence the comparison with 0. The child receives
    // the environment as it stands now, with KORVANE_SIM_DIR already set but PATH not yet changed.
    ASSERT_EQ(::posix_spawn(&target_pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // The process search answers only this target: other simulated targets may be running.
    {
      // The inner scope closes the script before it is run; Linux refuses to execute a file still
      // open for writing.
      std::ofstream pgrep(dir_ / "bin/pgrep");
      pgrep << "#!/bin/sh\necho " << target_pid_ << "\n";
    }
    fs::permissions(dir_ / "bin/pgrep", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH",
             ((dir_ / "bin").string() + ":" + sim_bin.string() + ":" + (path ? path : "")).c_str(),
             1);

    const fs::path socket = dir_ / (std::to_string(target_pid_) + ".sock");
    // Up to 400 pauses of 25 ms, about 10 seconds, for the target to start.
    for (int i = 0; i < 400 && !fs::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(fs::exists(socket)) << "the simulated target did not open its socket";
  }

  void TearDown() override {
    // The pid is still 0 if SetUp stopped before the spawn, and kill with pid 0 would signal the
    // test's own process group.
    if (target_pid_ > 0) {
      ::kill(target_pid_, SIGTERM);
      int status = 0;
      ::waitpid(target_pid_, &status, 0);
    }
    fs::remove_all(dir_);
  }

  fs::path dir_;
  pid_t target_pid_ = 0;
};

TEST_F(RealTarget, ExecuteScreenFillsTheFormAndLeavesIt) {
  sim_client::RemoteAccessibility accessibility(dir_);
  sim_client::RemoteMouseEvents mouse(dir_);
  platform::PosixProcesses processes;
  platform::SystemClock clock;
  NoPaths paths;
  sim_client::RemoteOwnWindow own_window(dir_);
  sim_client::DesktopPasteboard pasteboard(dir_);
  platform::Platform platform{accessibility, mouse, processes, clock, paths, own_window, pasteboard};

  MacOSDriver driver(platform);
  ASSERT_TRUE(driver.connect());
  EXPECT_EQ(driver.pid(), target_pid_);

  auto action = [](guide::ActionType type, std::string label, std::string value,
                   std::optional<std::string> target = {}) {
    // Empty strings leave the optional fields unset, so Check and Click identify their control by
    // target alone.
    guide::Action a;
    a.type = type;
    if (!label.empty()) a.field_label = label;
    if (!value.empty()) a.value = value;
    a.target = std::move(target);
    return a;
  };
  using guide::ActionType;
  auto r = driver.execute_screen({action(ActionType::Type, "Name of charity", "Red Cross"),
                                  action(ActionType::Type, "Amount", "$1,250"),
                                  action(ActionType::Select, "State", "wa"),
                                  action(ActionType::Check, "", "", "Cash"),
                                  action(ActionType::Click, "", "", "Continue")});
  ASSERT_TRUE(r) << r.error();

  auto record = accessibility.record(target_pid_);
  ASSERT_TRUE(record) << record.error();
  // These are plain substring searches, so they depend on the record having no space after its
  // colons.
  EXPECT_NE(record->find(R"("Name of charity":"Red Cross")"), std::string::npos) << *record;
  EXPECT_NE(record->find(R"("Amount":"1,250.00")"), std::string::npos) << *record;
  EXPECT_NE(record->find(R"("State":"Washington")"), std::string::npos) << *record;
  EXPECT_NE(record->find(R"("Cash":1)"), std::string::npos) << *record;
  EXPECT_NE(record->find(R"("title":"Continue")"), std::string::npos) << *record;

  // The target shows the next screen once its transition is over.
  std::string heading;
  // At most 40 pauses of 100 ms, about 4 seconds; a failed heading read ends the test instead of
  // being retried.
  for (int i = 0; i < 40 && heading != "Your charities and donations"; ++i) {
    auto h = driver.get_screen_heading();
    ASSERT_TRUE(h) << h.error();
    heading = *h;
    if (heading != "Your charities and donations") clock.sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(heading, "Your charities and donations");
}

}  // namespace
}  // namespace korvane::driver
