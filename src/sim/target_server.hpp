#pragma once
// Serves one simulated target application (a World) over a Unix socket on the real clock.
//
// Accessibility requests (app, copy, perform, setbool, refs) are binary messages; wire.hpp lists
// them. An accessibility answer leaves the World's request latency after its request arrived, to
// the microsecond; a wait that long holds up other connections only when it is under a
// millisecond. A connection's references are released when it closes, as a process's are when it
// ends.
//
// The rest are JSON objects with "op" (every one gets one answer, in order):
//   hello                         -> {"pid","name"}
//   retain {id} / release {id}    -> {"ok"}
//   mouse {type:"down"|"up", x, y}-> {"ok"}            first places the application's window
//                                    where the desktop's directory says it is; a click that
//                                    lands on it makes its owner frontmost there
//   script {script, pasteboard, trusted}
//                                 -> {"exit","stdout","stderr","elapsedMs"}  System Events
//   activate / deactivate         -> {"ok"}            this application comes to / leaves the front
//   record                        -> {"record":{...}}  also written to the record file
//   screen                        -> {"screen":{...}}  what it shows now (snapshot.hpp); counts
//                                    as no accessibility request
// Malformed ones answer {"error":"..."}.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sim_client/wire.hpp"
#include "sim/world.hpp"

namespace korvane::sim {

class TargetServer {
 public:
  // `pid` is the World's id of the served application (this process's pid).
  TargetServer(World& world, std::int32_t pid, std::string name);
  ~TargetServer();

  Result<> listen(const std::filesystem::path& socket);
  void set_record_file(std::filesystem::path file) { record_file_ = std::move(file); }
  // The accessibility permission lives in the desktop's directory, where `open` grants it; the
  // World follows it before every request that depends on it.
  void set_desktop(std::filesystem::path desktop);

  // Serves until `stop` is set or the application has quit; advances the World from the real
  // clock, with the World's start at the moment this is called.
  void run(const std::atomic<bool>& stop);

  // Writes the record file now (when one is set).
  Result<> write_record();

  // Handles one request body; answers the reply body and how long it must be held back.
  struct Reply {
    std::string body;
    std::chrono::nanoseconds delay{0};
  };
  Reply handle(std::string_view request, std::map<ElementId, long>& held);

 private:
  struct Client;
  struct TrustFile;

  Reply handle_accessibility(std::string_view request, std::map<ElementId, long>& held);
  Reply handle_control(std::string_view request, std::map<ElementId, long>& held);
  // Applies a client's gathered reference changes, read from a request already checked.
  void apply_refs(sim_client::MessageReader& changes, std::map<ElementId, long>& held);
  // The World follows the accessibility permission of the desktop's directory.
  void follow_trust();
  TimePoint model_time(std::chrono::steady_clock::time_point real) const;
  void accept_clients();
  void serve(Client& client);
  void drop(Client& client);
  // The application's window as the desktop's directory tells it, in the World.
  void follow_app_window();
  // Tells the desktop which application a click brought to the front, when it was not a target.
  void publish_front(std::optional<std::int32_t> before);

  World& world_;
  std::int32_t pid_;
  std::string name_;
  sim_client::Socket listener_;
  std::filesystem::path socket_file_;
  std::filesystem::path record_file_;
  std::filesystem::path desktop_;
  std::chrono::steady_clock::time_point real_start_{};
  TimePoint model_start_{};
  std::deque<std::unique_ptr<Client>> clients_;
  std::chrono::steady_clock::time_point last_request_{};  // when a client last sent anything
  std::optional<World::WindowHandle> app_window_;
  std::unique_ptr<TrustFile> trust_file_;
  std::vector<std::string> attribute_names_;  // of the copy request being handled
  std::vector<pollfd> poll_fds_;               // of the serving loop's turn
};

}  // namespace korvane::sim
