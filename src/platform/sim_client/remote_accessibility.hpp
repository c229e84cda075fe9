#pragma once
// The accessibility seam on Linux: every call becomes a request to the simulated target process
// whose socket sits in the simulated desktop's directory. References are counted on the target's
// side too: retains and releases are gathered here and travel with the next request, or on
// their own when nothing of that target is held any more.
//
// Thread-safe. One connection per target pid, opened by create_application and opened again
// after the target has gone (references into the old connection then answer -25202).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/accessibility.hpp"
#include "platform/sim_client/wire.hpp"

namespace korvane::sim_client {

class RemoteAccessibility final : public platform::Accessibility {
 public:
  // `desktop` empty: the directory from the environment.
  explicit RemoteAccessibility(std::filesystem::path desktop = {},
                               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  ~RemoteAccessibility() override;
  RemoteAccessibility(const RemoteAccessibility&) = delete;
  RemoteAccessibility& operator=(const RemoteAccessibility&) = delete;

  platform::ElementRef create_application(std::int32_t pid) override;
  platform::AttributeResult copy_attribute(const platform::ElementRef& element,
                                           std::string_view attribute) override;
  std::vector<platform::AttributeResult> copy_attributes(
      const platform::ElementRef& element, std::span<const std::string> attributes) override;
  platform::AXError perform_action(const platform::ElementRef& element,
                                   std::string_view action) override;
  platform::AXError set_bool_attribute(const platform::ElementRef& element,
                                       std::string_view attribute, bool value) override;
  bool is_process_trusted(bool prompt) override;
  // Sent with every request; the target answers -25204 when it cannot answer in time.
  platform::AXError set_messaging_timeout(float seconds) override;

  // The target's record of what happened, as JSON text (also written to its record file).
  Result<std::string> record(std::int32_t pid);
  // Local handles still alive (for leak checks on this side).
  std::size_t live_handles();

 protected:
  void retain(std::uint64_t id) override;
  void release(std::uint64_t id) override;

 private:
  struct Connection {
    std::uint64_t generation = 0;
    Socket socket;
    FrameReader answers;
    std::map<std::uint64_t, long> changes;  // remote id -> retains minus releases not yet sent
    long held = 0;                           // references this side holds into the connection
  };
  struct Handle {
    std::int32_t pid = 0;
    std::uint64_t generation = 0;  // 0: the target could not be reached when it was made
    std::uint64_t remote = 0;
    bool application = false;
    long count = 0;
  };

  std::filesystem::path desktop();
  Connection* connection_for(std::int32_t pid, bool open_if_needed);
  // A connection that still carries this handle's references, if any.
  Connection* live_connection(const Handle& handle);
  // The start of an accessibility request (wire.hpp): the gathered reference changes go with
  // it, and are settled from then on, since a connection that breaks gives every reference back.
  MessageWriter begin(Connection& connection, AxOp op, std::uint64_t id);
  // One request and its answer; a broken connection is closed.
  Result<std::string> exchange(Connection& connection, std::string_view request);
  // Sends the gathered reference changes on their own, if there are any.
  void flush(Connection& connection);
  platform::AXError unreachable_error(const Handle& handle) const;
  // A request that acts on one element and answers only an error code; `fields` writes what
  // follows the request's start.
  template <typename Fields>
  platform::AXError act(const platform::ElementRef& element, AxOp op, Fields fields);
  // A reference the target has just handed out on `connection` (none: it could not be reached).
  platform::ElementRef adopt(Connection* connection, std::int32_t pid, std::uint64_t remote,
                             bool application);

  std::filesystem::path desktop_;
  std::chrono::milliseconds timeout_;
  std::optional<float> messaging_timeout_;  // absent: the system's default
  std::recursive_mutex mutex_;
  std::map<std::int32_t, Connection> connections_;
  std::unordered_map<std::uint64_t, Handle> handles_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> by_remote_;
  std::uint64_t next_local_ = 1;
  std::uint64_t next_generation_ = 1;
};

}  // namespace korvane::sim_client
