#pragma once
// Where the viewer gets its pictures: one simulated target's socket, asked for a snapshot of its
// screen on every tick. Finds the target in the simulated desktop's directory when no pid is
// given, connects again after a loss, and tells waiting, watching and ended apart.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sim_client/wire.hpp"
#include "sim/snapshot.hpp"

namespace korvane::sim::viewer {

struct FeedState {
  enum class Status {
    Waiting,   // no target yet (not started, or not listening yet)
    Watching,  // `snapshot` is what the target shows now
    Ended,     // the target we watched has gone; `snapshot` is the last one seen
    Refused,   // the target answered, but not with a snapshot (`message` says why)
  };
  Status status = Status::Waiting;
  std::optional<std::int32_t> pid;
  std::optional<ScreenSnapshot> snapshot;
  std::string message;
};

// The live target with a socket in `desktop`; the newest socket when there are several.
// Sockets whose process has gone are left out.
std::optional<std::int32_t> find_target(const std::filesystem::path& desktop);

class ScreenFeed {
 public:
  // A fixed pid, or (nullopt) whichever target find_target() names.
  ScreenFeed(std::filesystem::path desktop, std::optional<std::int32_t> pid,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

  // Asks for the current screen; connects first when needed.
  const FeedState& poll();
  const FeedState& state() const { return state_; }

 private:
  void lost();

  std::filesystem::path desktop_;
  std::optional<std::int32_t> fixed_pid_;
  std::chrono::milliseconds timeout_;
  sim_client::Socket socket_;
  FeedState state_;
};

}  // namespace korvane::sim::viewer
