#include "sim/target_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/posix/descriptors.hpp"
#include "platform/sim_client/desktop_dir.hpp"
#include "support/json_parse.hpp"

namespace korvane::sim {

using namespace sim_client;
using Clock = std::chrono::steady_clock;

struct TargetServer::Client {
  Socket socket;
  FrameReader reader;
  std::map<ElementId, long> held;
  std::optional<std::string> pending;  // an answer held back by the request latency
  Clock::time_point due{};
  bool closed = false;
};

namespace {

std::string error_reply(std::string_view message) {
  return dump(Json{{"error", std::string(message)}});
}

std::string err_reply(platform::AXError error) {
  return dump(Json{{"err", platform::code(error)}});
}

std::string ok_reply(bool ok = true) {
  return ok ? std::string(R"({"ok":true})") : std::string(R"({"ok":false})");
}

WireValue to_wire(const Value& value) {
  return std::visit([](const auto& v) -> WireValue { return v; }, value);
}

constexpr auto kSendTimeout = std::chrono::seconds(5);
// Larger changes of one reference count in one request are refused as malformed.
constexpr std::int64_t kMaxRefChange = 1 << 24;

// How long the loop keeps looking for a client's next request before it sleeps (see run()).
constexpr auto kEagerWait = std::chrono::milliseconds(1);

// The system's timer slack (about 50 us on Linux) comes on top of every sleep: sleeping short of
// the mark and yielding for the rest keeps a 100 us latency at 100 us.
void wait_until(Clock::time_point t) {
  constexpr auto kTimerSlack = std::chrono::microseconds(60);
  if (t - Clock::now() > kTimerSlack) std::this_thread::sleep_until(t - kTimerSlack);
  while (Clock::now() < t) std::this_thread::yield();
}

}  // namespace

TargetServer::TargetServer(World& world, std::int32_t pid, std::string name)
    : world_(world), pid_(pid), name_(std::move(name)) {}

TargetServer::~TargetServer() {
  for (auto& c : clients_) drop(*c);
  clients_.clear();
  if (listener_ && !socket_file_.empty()) ::unlink(socket_file_.c_str());
}

Result<> TargetServer::listen(const std::filesystem::path& socket) {
  auto s = listen_unix(socket);
  if (!s) return fail(s.error());
  listener_ = std::move(*s);
  socket_file_ = socket;
  return {};
}

TimePoint TargetServer::model_time(Clock::time_point real) const {
  return model_start_ + std::chrono::duration_cast<Duration>(real - real_start_);
}

Result<> TargetServer::write_record() {
  if (record_file_.empty()) return {};
  return write_file_atomically(record_file_, world_.record_json() + "\n");
}

bool TargetServer::apply_refs(const Json& refs, std::map<ElementId, long>& held) {
  if (!refs.is_array()) return false;
  for (const auto& change : refs) {
    if (!change.is_array() || change.size() != 2 || !json::as_uint64(change[0]) ||
        !int_of(change[1])) {
      return false;
    }
    const std::int64_t delta = *int_of(change[1]);
    if (delta > kMaxRefChange || delta < -kMaxRefChange) return false;
  }
  for (const auto& change : refs) {
    // Only ids this client holds; a stray change is ignored, as a stray release always was.
    auto it = held.find(*json::as_uint64(change[0]));
    if (it == held.end()) continue;
    const std::int64_t delta = *int_of(change[1]);
    if (delta > 0) {
      world_.retain(it->first, delta);
      it->second += static_cast<long>(delta);
    } else if (delta < 0) {
      const long released = std::min<long>(it->second, static_cast<long>(-delta));
      world_.release(it->first, released);
      if ((it->second -= released) <= 0) held.erase(it);
    }
  }
  return true;
}

TargetServer::Reply TargetServer::handle(const std::string& request,
                                         std::map<ElementId, long>& held) {
  auto doc = parse_json(request);
  if (!doc) return {error_reply(doc.error())};
  auto op = get_string(*doc, "op");
  if (!op) return {error_reply("Request without an op")};
  if (auto refs = doc->find("refs"); refs != doc->end()) {
    if (!apply_refs(*refs, held)) return {error_reply("refs must be a list of [id, change]")};
  }
  if (*op == "refs") return {ok_reply()};
  const Duration latency = world_.request_latency();
  if (!desktop_.empty() && *op != "hello" && *op != "record" && *op != "retain" &&
      *op != "release") {
    const bool trusted = read_trust(desktop_).trusted_at(epoch_ms());
    if (trusted != world_.trusted()) world_.set_trusted(trusted);
  }

  // How long a request on `id` takes for this client, whose messaging timeout comes with it.
  auto timing = [&](ElementId id, World::RequestKind kind) {
    const auto seconds = get_number(*doc, "timeout");
    const Duration timeout =
        seconds && *seconds > 0
            ? std::chrono::duration_cast<Duration>(std::chrono::duration<double>(*seconds))
            : kDefaultMessagingTimeout;
    return world_.request_timing(id, kind, timeout);
  };
  auto timed_out = [&](const World::RequestTiming& t) -> Reply {
    world_.count_timed_out_request();
    return {err_reply(platform::AXError::CannotComplete), t.delay};
  };

  // A client may only use the ids it was given and still holds.
  auto held_id = [&]() -> std::optional<ElementId> {
    auto id = get_uint(*doc, "id");
    if (!id || held.find(*id) == held.end()) return std::nullopt;
    return *id;
  };

  if (*op == "hello") {
    return {dump(Json{{"pid", pid_}, {"name", name_}})};
  }
  if (*op == "app") {
    // Making the application element is local in the real API: no request, no latency.
    ElementId id = world_.application(pid_);
    held[id] += 1;
    return {"{\"id\":" + std::to_string(id) + "}"};
  }
  if (*op == "copy") {
    auto attrs = doc->find("attrs");
    if (attrs == doc->end() || !attrs->is_array()) {
      return {error_reply("copy without attrs")};
    }
    for (const auto& a : *attrs) {
      if (!a.is_string()) return {error_reply("copy with a non-text attribute")};
    }
    auto id = held_id();
    if (!id) return {err_reply(platform::AXError::InvalidUIElement), latency};
    const auto took = timing(*id, World::RequestKind::Read);
    if (took.times_out) return timed_out(took);
    std::vector<std::string> names;
    for (const auto& a : *attrs) names.push_back(a.get<std::string>());
    // However many attributes it asks for, a copy is one request, as the real call is.
    Json results = Json::array();
    for (const Answer& answer : world_.copy_attributes(*id, names)) {
      if (auto* ids = std::get_if<std::vector<ElementId>>(&answer.value)) {
        for (auto child : *ids) held[child] += 1;
      }
      results.push_back({{"err", platform::code(answer.error)},
                         {"value", write_value(to_wire(answer.value))}});
    }
    return {dump(Json{{"results", std::move(results)}}), took.delay};
  }
  if (*op == "perform") {
    auto action = get_string(*doc, "action");
    if (!action) return {error_reply("perform without an action")};
    auto id = held_id();
    if (!id) return {err_reply(platform::AXError::InvalidUIElement), latency};
    const auto took = timing(*id, World::RequestKind::Press);
    if (took.times_out) {
      world_.perform_action_when_free(*id, *action);
      return {err_reply(platform::AXError::CannotComplete), took.delay};
    }
    return {err_reply(world_.perform_action(*id, *action)), took.delay};
  }
  if (*op == "setbool") {
    auto attr = get_string(*doc, "attr");
    auto value = get_bool(*doc, "value");
    if (!attr || !value) return {error_reply("setbool without attr or value")};
    auto id = held_id();
    if (!id) return {err_reply(platform::AXError::InvalidUIElement), latency};
    const auto took = timing(*id, World::RequestKind::Act);
    if (took.times_out) {
      world_.set_bool_attribute_when_free(*id, *attr, *value);
      return {err_reply(platform::AXError::CannotComplete), took.delay};
    }
    return {err_reply(world_.set_bool_attribute(*id, *attr, *value)), took.delay};
  }
  if (*op == "retain") {
    auto id = held_id();
    if (!id) return {ok_reply(false)};
    world_.retain(*id);
    held[*id] += 1;
    return {ok_reply()};
  }
  if (*op == "release") {
    auto id = held_id();
    if (!id) return {ok_reply(false)};
    world_.release(*id);
    if (--held[*id] <= 0) held.erase(*id);
    return {ok_reply()};
  }
  if (*op == "mouse") {
    auto type = get_string(*doc, "type");
    auto x = get_number(*doc, "x");
    auto y = get_number(*doc, "y");
    if (!type || !x || !y || (*type != "down" && *type != "up")) {
      return {error_reply("mouse needs type down or up, x and y")};
    }
    follow_app_window();
    const auto before = world_.frontmost();
    if (*type == "down") world_.mouse_down({*x, *y});
    else world_.mouse_up({*x, *y});
    publish_front(before);
    return {ok_reply()};
  }
  if (*op == "script") {
    auto script = get_string(*doc, "script");
    if (!script) return {error_reply("script without a script")};
    if (auto pasteboard = get_string(*doc, "pasteboard")) world_.set_pasteboard(*pasteboard);
    if (auto trusted = get_bool(*doc, "trusted")) world_.set_trusted(*trusted);
    ToolResult r = world_.run_osascript(*script);
    return {dump(Json{
        {"exit", r.exit_code},
        {"stdout", r.standard_output},
        {"stderr", r.standard_error},
        {"elapsedMs",
         static_cast<std::int64_t>(
             std::chrono::duration_cast<std::chrono::milliseconds>(r.elapsed).count())},
    })};
  }
  if (*op == "activate") {
    world_.bring_to_front(pid_);
    return {ok_reply()};
  }
  if (*op == "deactivate") {
    if (world_.frontmost() == pid_) world_.send_to_back();
    return {ok_reply()};
  }
  if (*op == "screen") {
    // For a person watching the run: read from the model, not an accessibility request.
    return {"{\"screen\":" + snapshot_json(world_.screen_snapshot(pid_)) + "}"};
  }
  if (*op == "record") {
    std::string record = world_.record_json();
    (void)write_record();
    std::string body = "{\"record\":";
    body += record;
    body += "}";
    return {body};
  }
  return {error_reply("Unknown op " + *op)};
}

void TargetServer::follow_app_window() {
  if (desktop_.empty()) return;
  std::optional<WindowDef> def;
  if (auto w = read_app_window(desktop_)) def = WindowDef{w->pid, w->frame, WindowLevel::Floating};
  if (app_window_)
    world_.update_window(*app_window_, def);
  else if (def)
    app_window_ = world_.add_window(*def);
}

void TargetServer::publish_front(std::optional<std::int32_t> before) {
  const auto after = world_.frontmost();
  if (desktop_.empty() || after == before || after == pid_) return;
  // Keystrokes and clicks that follow go to the application now in front; one that is no target
  // has no socket, so they reach none.
  std::error_code ignored;
  if (after)
    (void)write_frontmost(desktop_, *after);
  else
    std::filesystem::remove(desktop_ / kFrontmostFile, ignored);
}

void TargetServer::accept_clients() {
  for (;;) {
    auto fd = platform::accept_connection(listener_.get(), platform::Blocking::no);
    if (!fd) return;
    Socket s(*fd);
    // Only this user's processes may drive the target.
    auto peer = platform::peer_user(*fd);
    if (!peer || *peer != ::geteuid()) continue;
    auto client = std::make_unique<Client>();
    client->socket = std::move(s);
    clients_.push_back(std::move(client));
  }
}

void TargetServer::serve(Client& client) {
  auto now = Clock::now();
  if (client.pending) {
    if (now < client.due) return;
    if (!send_frame(client.socket.get(), *client.pending, now + kSendTimeout)) {
      client.closed = true;
      return;
    }
    client.pending.reset();
  }
  while (!client.closed) {
    auto frame = client.reader.next();
    if (!frame) {
      client.closed = true;  // an oversized frame: the stream cannot be trusted any more
      return;
    }
    if (!*frame) return;
    const auto arrived = Clock::now();
    world_.advance_to(model_time(arrived));
    Reply reply = handle(**frame, client.held);
    if (reply.delay > Duration::zero()) {
      // The latency is what the request takes in all, its handling here included.
      client.pending = std::move(reply.body);
      client.due = arrived + reply.delay;
      return;
    }
    if (!send_frame(client.socket.get(), reply.body, Clock::now() + kSendTimeout)) {
      client.closed = true;
    }
  }
}

void TargetServer::drop(Client& client) {
  for (auto& [id, count] : client.held) {
    for (long i = 0; i < count; ++i) world_.release_abandoned(id);
  }
  client.held.clear();
  client.socket.reset();
}

void TargetServer::run(const std::atomic<bool>& stop) {
  real_start_ = Clock::now();
  model_start_ = world_.now();
  auto running = [&] {
    auto pids = world_.running_pids();
    return std::find(pids.begin(), pids.end(), pid_) != pids.end();
  };
  while (!stop.load()) {
    auto now = Clock::now();
    world_.advance_to(model_time(now));
    if (!running()) break;

    for (auto& c : clients_) serve(*c);
    for (auto it = clients_.begin(); it != clients_.end();) {
      if ((*it)->closed) {
        drop(**it);
        it = clients_.erase(it);
      } else {
        ++it;
      }
    }

    // Sleep until the next thing to do, but look at the stop flag often.
    auto wake = now + std::chrono::milliseconds(20);
    if (auto next = world_.next_event_time()) {
      auto real_next = real_start_ + std::chrono::duration_cast<Clock::duration>(*next - model_start_);
      wake = std::min(wake, real_next);
    }
    std::vector<pollfd> fds;
    fds.push_back({listener_.get(), POLLIN, 0});
    for (auto& c : clients_) {
      if (c->pending) wake = std::min(wake, c->due);
      else fds.push_back({c->socket.get(), POLLIN, 0});
    }
    const auto left = wake - Clock::now();
    if (left > Clock::duration::zero() && left < std::chrono::milliseconds(1)) {
      // poll() counts whole milliseconds, which would stretch every shorter latency to a
      // millisecond or more; a short span is waited out precisely (new requests wait that long).
      wait_until(wake);
      continue;
    }
    // Rounded down: waking early only goes round the loop once more. Within a millisecond of the
    // last request the loop looks again instead of sleeping: a client in conversation sends its
    // next request that soon, and waking a sleeping process costs more than the request.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    const bool eager = Clock::now() - last_request_ < kEagerWait;
    if (eager) ms = 0;
    int rc = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(ms, 0, 20)));
    if (rc == 0 && eager) std::this_thread::yield();
    if (rc <= 0) continue;
    last_request_ = Clock::now();
    if (fds[0].revents & POLLIN) accept_clients();
    for (auto& c : clients_) {
      auto f = std::find_if(fds.begin() + 1, fds.end(),
                            [&](const pollfd& p) { return p.fd == c->socket.get(); });
      if (f == fds.end() || f->revents == 0) continue;
      char buffer[65536];
      for (;;) {
        ssize_t n = ::recv(c->socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          c->reader.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          c->closed = true;
        }
        break;
      }
    }
  }
  // Answers still held back go out before the connections close.
  for (auto& c : clients_) {
    if (c->pending && !c->closed) {
      (void)send_frame(c->socket.get(), *c->pending, Clock::now() + kSendTimeout);
    }
    drop(*c);
  }
  clients_.clear();
}

}  // namespace korvane::sim
