#include "platform/sim_client/remote_accessibility.hpp"

#include "platform/sim_client/desktop_dir.hpp"

namespace korvane::sim_client {

using platform::AttributeResult;
using platform::AXError;
using platform::AXValue;
using platform::ElementRef;

namespace {

// The status of an answer, and the reader of what follows it (nothing when it was refused).
std::optional<MessageReader> answered(const std::string& answer) {
  MessageReader in(answer);
  if (in.u8() != kAnswered) return std::nullopt;
  return in;
}

}  // namespace

RemoteAccessibility::RemoteAccessibility(std::filesystem::path desktop,
                                         std::chrono::milliseconds timeout)
    : desktop_(std::move(desktop)), timeout_(timeout) {}

RemoteAccessibility::~RemoteAccessibility() {
  // Changes still gathered go out, so that the target does not take what was released for
  // references abandoned.
  std::lock_guard lock(mutex_);
  for (auto& [pid, connection] : connections_) {
    if (connection.socket) flush(connection);
  }
}

std::filesystem::path RemoteAccessibility::desktop() {
  return desktop_.empty() ? desktop_path() : desktop_;
}

RemoteAccessibility::Connection* RemoteAccessibility::connection_for(std::int32_t pid,
                                                                     bool open_if_needed) {
  auto it = connections_.find(pid);
  if (it != connections_.end() && it->second.socket) return &it->second;
  if (!open_if_needed) return nullptr;
  // The directory is checked every time: a socket in somebody else's directory is no target.
  auto dir = desktop_.empty() ? open_desktop() : Result<std::filesystem::path>(desktop_);
  if (!dir) return nullptr;
  auto socket = connect_unix(socket_path(*dir, pid));
  if (!socket) return nullptr;
  Connection& c = connections_[pid];
  c.socket = std::move(*socket);
  c.answers = FrameReader();
  c.generation = next_generation_++;
  c.changes.clear();
  c.held = 0;
  return &c;
}

RemoteAccessibility::Connection* RemoteAccessibility::live_connection(const Handle& handle) {
  if (handle.generation == 0) return nullptr;
  auto it = connections_.find(handle.pid);
  if (it == connections_.end() || !it->second.socket) return nullptr;
  if (it->second.generation != handle.generation) return nullptr;
  return &it->second;
}

MessageWriter RemoteAccessibility::begin(Connection& connection, AxOp op, std::uint64_t id) {
  MessageWriter out;
  // The client's messaging timeout: how long the target may take before the request fails.
  out.u8(static_cast<std::uint8_t>(op)).u64(id).f64(messaging_timeout_.value_or(0.0f));
  std::uint32_t changed = 0;
  for (const auto& entry : connection.changes) changed += entry.second != 0 ? 1 : 0;
  out.u32(changed);
  for (const auto& [remote, change] : connection.changes) {
    if (change != 0) out.u64(remote).i64(change);
  }
  connection.changes.clear();
  return out;
}

Result<std::string> RemoteAccessibility::exchange(Connection& connection,
                                                  std::string_view request) {
  auto deadline = std::chrono::steady_clock::now() + timeout_;
  auto sent = send_frame(connection.socket.get(), request, deadline);
  if (!sent) {
    connection.socket.reset();
    return fail(sent.error());
  }
  auto answer = receive_frame(connection.socket.get(), connection.answers, deadline);
  // A late answer would be taken for the next request's: this connection is done.
  if (!answer) connection.socket.reset();
  return answer;
}

AXError RemoteAccessibility::unreachable_error(const Handle& handle) const {
  // An application element whose process cannot be reached cannot complete anything; an element
  // of a target that has gone is no longer valid.
  return handle.application ? AXError::CannotComplete : AXError::InvalidUIElement;
}

void RemoteAccessibility::flush(Connection& connection) {
  for (const auto& [remote, change] : connection.changes) {
    if (change != 0) {
      (void)exchange(connection, begin(connection, AxOp::Refs, 0).bytes());
      return;
    }
  }
  connection.changes.clear();
}

ElementRef RemoteAccessibility::adopt(Connection* connection, std::int32_t pid,
                                      std::uint64_t remote, bool application) {
  // The target counted this reference when it handed the id out.
  const std::uint64_t generation = connection ? connection->generation : 0;
  if (connection) connection->held += 1;
  std::uint64_t local = 0;
  if (generation != 0) {
    auto key = std::make_pair(generation, remote);
    auto it = by_remote_.find(key);
    if (it != by_remote_.end()) local = it->second;
    else by_remote_[key] = local = next_local_++;
  } else {
    local = next_local_++;
  }
  Handle& h = handles_[local];
  h.pid = pid;
  h.generation = generation;
  h.remote = remote;
  h.application = h.application || application;
  h.count += 1;
  return ElementRef(this, local);
}

ElementRef RemoteAccessibility::create_application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Connection* c = connection_for(pid, true);
    if (!c) break;
    auto answer = exchange(*c, begin(*c, AxOp::App, 0).bytes());
    if (!answer) continue;  // the old connection broke: the target may have restarted
    auto in = answered(*answer);
    if (!in) break;
    const std::uint64_t id = in->u64();
    if (!in->done()) break;
    return adopt(c, pid, id, true);
  }
  return adopt(nullptr, pid, 0, true);
}

AttributeResult RemoteAccessibility::copy_attribute(const ElementRef& element,
                                                    std::string_view attribute) {
  std::string name(attribute);
  auto results = copy_attributes(element, std::span<const std::string>(&name, 1));
  return results.empty() ? AttributeResult{} : std::move(results.front());
}

std::vector<AttributeResult> RemoteAccessibility::copy_attributes(
    const ElementRef& element, std::span<const std::string> attributes) {
  std::lock_guard lock(mutex_);
  auto answer_all = [&](AXError error) {
    std::vector<AttributeResult> out(attributes.size());
    for (auto& r : out) r.error = error;
    return out;
  };
  auto it = handles_.find(element.id());
  if (element.owner() != this || it == handles_.end()) return answer_all(AXError::InvalidUIElement);
  Handle handle = it->second;
  Connection* c = live_connection(handle);
  if (!c) return answer_all(unreachable_error(handle));
  MessageWriter out = begin(*c, AxOp::Copy, handle.remote);
  out.u32(static_cast<std::uint32_t>(attributes.size()));
  for (const auto& a : attributes) out.text(a);
  auto answer = exchange(*c, out.bytes());
  if (!answer) return answer_all(AXError::CannotComplete);
  auto in = answered(*answer);
  if (!in) return answer_all(AXError::Failure);
  if (const auto err = static_cast<AXError>(in->i32()); err != AXError::Success) {
    return in->done() ? answer_all(err) : answer_all(AXError::Failure);
  }
  if (in->count(5) != attributes.size()) return answer_all(AXError::Failure);
  std::vector<AttributeResult> results(attributes.size());
  for (AttributeResult& r : results) {
    r.error = static_cast<AXError>(in->i32());
    std::visit(
        [&](auto&& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::vector<std::uint64_t>>) {
            std::vector<ElementRef> refs;
            refs.reserve(v.size());
            for (auto id : v) refs.push_back(adopt(c, handle.pid, id, false));
            r.value = std::move(refs);
          } else {
            r.value = std::move(v);
          }
        },
        in->value());
  }
  // What a malformed answer handed out is given back as `results` goes.
  if (!in->done()) return answer_all(AXError::Failure);
  return results;
}

template <typename Fields>
AXError RemoteAccessibility::act(const ElementRef& element, AxOp op, Fields fields) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(element.id());
  if (element.owner() != this || it == handles_.end()) return AXError::InvalidUIElement;
  Handle handle = it->second;
  Connection* c = live_connection(handle);
  if (!c) return unreachable_error(handle);
  MessageWriter out = begin(*c, op, handle.remote);
  fields(out);
  auto answer = exchange(*c, out.bytes());
  if (!answer) return AXError::CannotComplete;
  auto in = answered(*answer);
  if (!in) return AXError::Failure;
  const auto error = static_cast<AXError>(in->i32());
  return in->done() ? error : AXError::Failure;
}

AXError RemoteAccessibility::perform_action(const ElementRef& element, std::string_view action) {
  return act(element, AxOp::Perform, [&](MessageWriter& out) { out.text(action); });
}

AXError RemoteAccessibility::set_bool_attribute(const ElementRef& element,
                                                std::string_view attribute, bool value) {
  return act(element, AxOp::SetBool,
             [&](MessageWriter& out) { out.text(attribute).u8(value ? 1 : 0); });
}

bool RemoteAccessibility::is_process_trusted(bool prompt) {
  // Needs no connection, so it never waits behind a slow request of another thread.
  auto dir = desktop_.empty() ? open_desktop() : Result<std::filesystem::path>(desktop_);
  if (!dir) return false;
  bool trusted = read_trust(*dir).trusted_at(epoch_ms());
  if (prompt && !trusted) {
    // The prompt only points the user at the settings; it grants nothing by itself.
    (void)update_trust(*dir, [](TrustState& state) { state.prompts += 1; });
  }
  return trusted;
}

AXError RemoteAccessibility::set_messaging_timeout(float seconds) {
  if (!(seconds >= 0)) return AXError::IllegalArgument;
  std::lock_guard lock(mutex_);
  if (seconds == 0) {
    messaging_timeout_.reset();
  } else {
    messaging_timeout_ = seconds;
  }
  return AXError::Success;
}

Result<std::string> RemoteAccessibility::record(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  Connection* c = connection_for(pid, true);
  if (!c) return fail("No simulated target with that pid");
  // The record counts what this side has released so far.
  flush(*c);
  if (!c->socket) return fail("The simulated target went away");
  auto answer = exchange(*c, R"({"op":"record"})");
  if (!answer) return fail(answer.error());
  auto doc = parse_json(*answer);
  if (!doc) return fail(doc.error());
  auto it = doc->find("record");
  if (it == doc->end()) return fail("The target sent no record");
  return dump(*it);
}

std::size_t RemoteAccessibility::live_handles() {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

// Retains and releases are counted here and travel with the next request, or on their own
// once this side holds nothing more of that target: a round trip each would be a message per
// element read, and the target's count is exact whenever it is looked at.
void RemoteAccessibility::retain(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(id);
  if (it == handles_.end()) return;
  it->second.count += 1;
  if (Connection* c = live_connection(it->second)) {
    c->changes[it->second.remote] += 1;
    c->held += 1;
  }
}

void RemoteAccessibility::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = handles_.find(id);
  if (it == handles_.end()) return;
  Handle& h = it->second;
  if (Connection* c = live_connection(h)) {
    c->changes[h.remote] -= 1;
    if (--c->held == 0) flush(*c);
  }
  if (--h.count <= 0) {
    if (h.generation != 0) by_remote_.erase(std::make_pair(h.generation, h.remote));
    handles_.erase(it);
  }
}

}  // namespace korvane::sim_client
