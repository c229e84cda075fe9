// The viewer's feed against a served target: finding the target, following its screen over the
// socket without adding to what the driver's tests count, and telling waiting, refused and
// ended apart. Also the words the window shows for each of those.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/sim_client/desktop_dir.hpp"
#include "screen_feed.hpp"
#include "screen_text.hpp"
#include "sim/sim.hpp"
#include "sim/target_server.hpp"

namespace korvane::sim::viewer {
namespace {

namespace fs = std::filesystem;
using Status = FeedState::Status;

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvane-viewer-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// A pid that no process has any more.
std::int32_t dead_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Serves one connection with scripted answers, then closes it.
class ScriptedTarget {
 public:
  ScriptedTarget(const fs::path& socket, std::vector<std::string> answers)
      : listener_(std::move(*sim_client::listen_unix(socket))), answers_(std::move(answers)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedTarget() { thread_.join(); }

 private:
  void serve() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return;
    sim_client::Socket client(::accept(listener_.get(), nullptr, nullptr));
    for (const auto& answer : answers_) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      if (!sim_client::receive_frame(client.get(), deadline)) return;
      if (!sim_client::send_frame(client.get(), answer, deadline)) return;
    }
  }

  sim_client::Socket listener_;
  std::vector<std::string> answers_;
  std::thread thread_;
};

TEST(FindTarget, TakesTheNewestLiveSocket) {
  TempDir dir;
  EXPECT_FALSE(find_target(dir.path)) << "an empty directory";
  EXPECT_FALSE(find_target(dir.path / "missing"));

  std::ofstream(dir.path / "77.sock") << "a file, not a socket";
  auto dead = sim_client::listen_unix(dir.path / (std::to_string(dead_pid()) + ".sock"));
  auto named_oddly = sim_client::listen_unix(dir.path / "target.sock");
  ASSERT_TRUE(dead && named_oddly);
  EXPECT_FALSE(find_target(dir.path)) << "no live target among them";

  const auto self = static_cast<std::int32_t>(::getpid());
  const auto parent = static_cast<std::int32_t>(::getppid());
  auto older = sim_client::listen_unix(sim_client::socket_path(dir.path, parent));
  auto newer = sim_client::listen_unix(sim_client::socket_path(dir.path, self));
  ASSERT_TRUE(older && newer);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(sim_client::socket_path(dir.path, parent), now - std::chrono::hours(1));
  fs::last_write_time(sim_client::socket_path(dir.path, self), now);
  EXPECT_EQ(find_target(dir.path), self);
  fs::last_write_time(sim_client::socket_path(dir.path, parent), now + std::chrono::hours(1));
  EXPECT_EQ(find_target(dir.path), parent);
}

TEST(ScreenFeed, FollowsAServedTargetWithoutBeingCounted) {
  TempDir dir;
  const auto pid = static_cast<std::int32_t>(::getpid());
  DesktopDef def;
  def.targets.push_back(TargetBuilder()
                            .pid(pid)
                            .frontmost()
                            .screen("Tell us about the charity")
                            .text_field("Name of charity")
                            .popup("State", {"Oregon", "Washington"})
                            .button("Continue")
                            .build());
  World world(std::move(def));
  TargetServer server(world, pid, "TurboTax (test)");
  ASSERT_TRUE(server.listen(sim_client::socket_path(dir.path, pid)));
  std::atomic<bool> stop{false};
  std::thread serving([&] { server.run(stop); });

  ScreenFeed feed(dir.path, std::nullopt, std::chrono::seconds(5));
  const FeedState& first = feed.poll();
  ASSERT_EQ(first.status, Status::Watching) << first.message;
  EXPECT_EQ(first.pid, pid);
  ASSERT_TRUE(first.snapshot);
  EXPECT_EQ(first.snapshot->heading, "Tell us about the charity");
  EXPECT_EQ(first.snapshot->elements.size(), 3u);

  ElementId popup = world.find(pid, "AXPopUpButton", "State");
  ASSERT_EQ(world.perform_action(popup, "AXPress"), platform::AXError::Success);
  world.release(popup);
  const Counters before = world.counters();
  const FeedState& later = feed.poll();
  ASSERT_EQ(later.status, Status::Watching) << later.message;
  EXPECT_EQ(later.snapshot->elements[1].menu, (std::vector<std::string>{"Oregon", "Washington"}));
  for (int i = 0; i < 3; ++i) feed.poll();
  EXPECT_EQ(world.counters().accessibility_requests, before.accessibility_requests);
  EXPECT_EQ(world.counters().live_references, 0);

  stop = true;
  serving.join();
}

TEST(ScreenFeed, WaitsRefusesAndRemembersAnEndedTarget) {
  TempDir dir;
  // Nothing there yet: waiting, and the words say where it looks.
  ScreenFeed nobody(dir.path, std::nullopt);
  EXPECT_EQ(nobody.poll().status, Status::Waiting);
  EXPECT_EQ(status_line(nobody.state(), dir.path),
            "Waiting for a simulated target in " + dir.path.string() + "\u2026");

  // A target that does not know the request.
  const std::int32_t old_target = dead_pid();
  {
    ScriptedTarget target(sim_client::socket_path(dir.path, old_target),
                          {R"({"error":"Unknown op screen"})", "not json"});
    ScreenFeed feed(dir.path, old_target, std::chrono::seconds(5));
    EXPECT_EQ(feed.poll().status, Status::Refused);
    EXPECT_EQ(feed.state().message, "Unknown op screen");
    EXPECT_EQ(feed.poll().status, Status::Refused);
    EXPECT_FALSE(feed.state().snapshot);
  }
  fs::remove(sim_client::socket_path(dir.path, old_target));

  // A target that answers once and then is gone for good: its last screen stays on show.
  const std::int32_t gone = dead_pid();
  ScreenSnapshot shown;
  shown.pid = gone;
  shown.running = true;
  shown.heading = "Your charities and donations";
  shown.screen_index = 15;
  shown.screen_count = 16;
  {
    ScriptedTarget target(sim_client::socket_path(dir.path, gone),
                          {"{\"screen\":" + snapshot_json(shown) + "}"});
    ScreenFeed feed(dir.path, gone, std::chrono::seconds(5));
    EXPECT_EQ(feed.poll().status, Status::Watching);
    EXPECT_EQ(feed.poll().status, Status::Ended) << "the connection closed and the pid is gone";
    ASSERT_TRUE(feed.state().snapshot);
    EXPECT_EQ(*feed.state().snapshot, shown);
    EXPECT_EQ(window_title(feed.state()),
              "Simulated tax program \u2014 Your charities and donations");
    EXPECT_EQ(status_line(feed.state(), dir.path), "The simulated application has ended");
  }
}

TEST(ScreenText, SaysWhatTheTargetIsDoing) {
  ScreenSnapshot on_screen;
  on_screen.running = true;
  on_screen.frontmost = true;
  on_screen.heading = "Tell us about the charity";
  on_screen.screen_index = 2;
  on_screen.screen_count = 16;
  on_screen.now = 12.34;
  ScreenSnapshot behind = on_screen;
  behind.frontmost = false;
  ScreenSnapshot loading = on_screen;
  loading.loading = true;
  loading.heading.clear();
  loading.screen_index.reset();
  ScreenSnapshot quit;

  struct Case {
    FeedState state;
    std::string title;
    std::string status;
  } cases[] = {
      {{Status::Watching, 1, on_screen, ""},
       "Simulated tax program \u2014 Tell us about the charity",
       "Screen 3 of 16 \u00b7 in front \u00b7 12.3 s"},
      {{Status::Watching, 1, behind, ""},
       "Simulated tax program \u2014 Tell us about the charity",
       "Screen 3 of 16 \u00b7 in the background \u2014 clicks and keystrokes go elsewhere \u00b7 12.3 s"},
      {{Status::Watching, 1, loading, ""},
       "Simulated tax program \u2014 loading\u2026",
       "Loading the next screen\u2026 \u00b7 in front \u00b7 12.3 s"},
      {{Status::Watching, 1, quit, ""}, "Simulated tax program \u2014 quit", "The application has quit"},
      {{Status::Waiting, 4312, std::nullopt, ""}, "Simulated tax program",
       "Waiting for the simulated target 4312\u2026"},
      {{Status::Refused, 4312, on_screen, "Unknown op screen"}, "Simulated tax program",
       "The target does not show its screen: Unknown op screen"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_title(c.state), c.title);
    EXPECT_EQ(status_line(c.state, "/d"), c.status);
  }
}

}  // namespace
}  // namespace korvane::sim::viewer
