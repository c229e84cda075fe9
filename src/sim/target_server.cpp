#include "sim/target_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include <fmt/format.h>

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

// The answers of binary accessibility requests (wire.hpp).
std::string answered_error(platform::AXError error) {
  MessageWriter out;
  out.u8(kAnswered).i32(platform::code(error));
  return out.take();
}

// A malformed one, which changes nothing.
std::string refused(std::string_view why) {
  MessageWriter out;
  out.u8(kRefused).text(why);
  return out.take();
}

std::string ok_reply(bool ok = true) {
  return ok ? std::string(R"({"ok":true})") : std::string(R"({"ok":false})");
}

constexpr auto kSendTimeout = std::chrono::seconds(5);
// Larger changes of one reference count in one request are refused as malformed.
constexpr std::int64_t kMaxRefChange = 1 << 24;

// How long the loop keeps looking for a client's next request before it sleeps (see run()).
constexpr auto kEagerWait = std::chrono::milliseconds(1);

// A sleep ends late by the system's timer slack (about 50 us on Linux) plus the wake-up, which
// takes 20 us more on a small virtual machine: sleeping well short of the mark and yielding for
// the rest keeps a 100 us latency at 100 us.
void wait_until(Clock::time_point t) {
  constexpr auto kSleepOvershoot = std::chrono::microseconds(150);
  if (t - Clock::now() > kSleepOvershoot) std::this_thread::sleep_until(t - kSleepOvershoot);
  while (Clock::now() < t) std::this_thread::yield();
}

// What tells whether a file has changed: another file in its place, or the same one rewritten
// (writers of the desktop's files replace them by rename, which always brings another inode).
struct FileStamp {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  friend bool operator==(const FileStamp& a, const FileStamp& b) {
    auto same = [](const timespec& x, const timespec& y) {
      return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode &&
           a.size == b.size && same(a.modified, b.modified) && same(a.changed, b.changed);
  }
};

FileStamp stamp_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
#if defined(__APPLE__)
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtimespec, st.st_ctimespec};
#else
  return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
#endif
}

}  // namespace

// The trust file as last read; read again only when it has changed, since the World follows it
// before nearly every request and a stat costs far less than reading and parsing it.
struct TargetServer::TrustFile {
  std::filesystem::path path;
  FileStamp stamp;
  TrustState state;
  bool read = false;
};

TargetServer::TargetServer(World& world, std::int32_t pid, std::string name)
    : world_(world), pid_(pid), name_(std::move(name)) {}

TargetServer::~TargetServer() {
  for (auto& c : clients_) drop(*c);
  clients_.clear();
  if (listener_ && !socket_file_.empty()) ::unlink(socket_file_.c_str());
}

void TargetServer::set_desktop(std::filesystem::path desktop) {
  desktop_ = std::move(desktop);
  trust_file_.reset();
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

TargetServer::Reply TargetServer::handle(std::string_view request,
                                         std::map<ElementId, long>& held) {
  if (is_binary(request)) return handle_accessibility(request, held);
  return handle_control(request, held);
}

// Reads a whole binary request first, so that a malformed one changes nothing.
TargetServer::Reply TargetServer::handle_accessibility(std::string_view request,
                                                       std::map<ElementId, long>& held) {
  MessageReader in(request);
  const auto op = static_cast<AxOp>(in.u8());
  const ElementId id = in.u64();
  const double timeout_seconds = in.f64();
  // The client's reference changes, applied before the request; seen once here to check them.
  const MessageReader changes = in;
  const std::uint32_t changed = in.count(16);
  for (std::uint32_t i = 0; i < changed; ++i) {
    in.u64();
    const std::int64_t delta = in.i64();
    if (delta > kMaxRefChange || delta < -kMaxRefChange) {
      return {refused("A reference count changes by too much")};
    }
  }
  // Kept from request to request, so that the names' memory is too.
  std::vector<std::string>& names = attribute_names_;
  std::string_view what;  // an action or an attribute
  bool value = false;
  switch (op) {
    case AxOp::App:
    case AxOp::Refs:
      break;
    case AxOp::Copy:
      names.resize(in.count(4));
      for (auto& name : names) name = in.text();
      break;
    case AxOp::Perform:
      what = in.text();
      break;
    case AxOp::SetBool:
      what = in.text();
      switch (in.u8()) {
        case 0: value = false; break;
        case 1: value = true; break;
        default: return {refused("setbool with a value other than 0 or 1")};
      }
      break;
    default:
      return {refused(fmt::format("Unknown accessibility request {}", static_cast<int>(op)))};
  }
  if (!in.done()) return {refused("Malformed accessibility request")};

  MessageReader apply = changes;
  apply_refs(apply, held);
  if (op == AxOp::Refs) return {std::string(1, static_cast<char>(kAnswered))};
  follow_trust();
  if (op == AxOp::App) {
    // Making the application element is local in the real API: no request, no latency.
    const ElementId app = world_.application(pid_);
    held[app] += 1;
    MessageWriter out;
    out.u8(kAnswered).u64(app);
    return {out.take()};
  }

  // A client may only use the ids it was given and still holds.
  if (held.find(id) == held.end()) {
    return {answered_error(platform::AXError::InvalidUIElement), world_.request_latency()};
  }
  // How long the request takes for this client, whose messaging timeout comes with it (an
  // endless one is a day: longer than any run, and still a duration).
  const Duration timeout =
      timeout_seconds > 0
          ? std::chrono::duration_cast<Duration>(
                std::chrono::duration<double>(std::min(timeout_seconds, 86400.0)))
          : kDefaultMessagingTimeout;
  const auto kind = op == AxOp::Copy      ? World::RequestKind::Read
                    : op == AxOp::Perform ? World::RequestKind::Press
                                          : World::RequestKind::Act;
  const auto took = world_.request_timing(id, kind, timeout);
  if (took.times_out) {
    world_.count_timed_out_request();
    // The application still handles the message it could not answer in time.
    if (op == AxOp::Perform) world_.perform_action_when_free(id, std::string(what));
    if (op == AxOp::SetBool) world_.set_bool_attribute_when_free(id, std::string(what), value);
    return {answered_error(platform::AXError::CannotComplete), took.delay};
  }
  if (op == AxOp::Perform) return {answered_error(world_.perform_action(id, what)), took.delay};
  if (op == AxOp::SetBool) {
    return {answered_error(world_.set_bool_attribute(id, what, value)), took.delay};
  }
  // However many attributes it asks for, a copy is one request, as the real call is.
  const std::vector<Answer> answers = world_.copy_attributes(id, names);
  MessageWriter out;
  out.u8(kAnswered).i32(platform::code(platform::AXError::Success));
  out.u32(static_cast<std::uint32_t>(answers.size()));
  for (const Answer& answer : answers) {
    if (auto* ids = std::get_if<std::vector<ElementId>>(&answer.value)) {
      for (auto child : *ids) held[child] += 1;
    }
    out.i32(platform::code(answer.error)).value(answer.value);
  }
  return {out.take(), took.delay};
}

void TargetServer::apply_refs(MessageReader& changes, std::map<ElementId, long>& held) {
  const std::uint32_t changed = changes.count(16);
  for (std::uint32_t i = 0; i < changed; ++i) {
    const ElementId id = changes.u64();
    const std::int64_t delta = changes.i64();
    // Only ids this client holds; a stray change is ignored, as a stray release always was.
    auto it = held.find(id);
    if (it == held.end()) continue;
    if (delta > 0) {
      world_.retain(it->first, delta);
      it->second += static_cast<long>(delta);
    } else if (delta < 0) {
      const long released = std::min<long>(it->second, static_cast<long>(-delta));
      world_.release(it->first, released);
      if ((it->second -= released) <= 0) held.erase(it);
    }
  }
}

void TargetServer::follow_trust() {
  if (desktop_.empty()) return;
  if (!trust_file_) {
    trust_file_ = std::make_unique<TrustFile>();
    trust_file_->path = desktop_ / kTrustFile;
  }
  TrustFile& file = *trust_file_;
  const FileStamp now = stamp_of(file.path);
  if (!file.read || !(now == file.stamp)) {
    file.state = read_trust(desktop_);
    file.stamp = now;
    file.read = true;
  }
  const bool trusted = file.state.trusted_at(epoch_ms());
  if (trusted != world_.trusted()) world_.set_trusted(trusted);
}

TargetServer::Reply TargetServer::handle_control(std::string_view request,
                                                 std::map<ElementId, long>& held) {
  auto doc = parse_json(request);
  if (!doc) return {error_reply(doc.error())};
  auto op = get_string(*doc, "op");
  if (!op) return {error_reply("Request without an op")};
  if (*op == "script" || *op == "activate" || *op == "deactivate" || *op == "mouse" ||
      *op == "screen") {
    follow_trust();
  }

  // Ids of this client's in the few control requests that name one.
  auto held_id = [&]() -> std::optional<ElementId> {
    auto id = get_uint(*doc, "id");
    if (!id || held.find(*id) == held.end()) return std::nullopt;
    return *id;
  };

  if (*op == "hello") {
    return {dump(Json{{"pid", pid_}, {"name", name_}})};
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
    std::vector<pollfd>& fds = poll_fds_;
    fds.clear();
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
          // A short read took all there was; what comes later, poll() tells of.
          if (static_cast<std::size_t>(n) < sizeof buffer) break;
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
