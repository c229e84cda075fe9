#include "platform/sim_client/wire.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <type_traits>

#include <fmt/format.h>

#include "platform/posix/descriptors.hpp"
#include "support/json_parse.hpp"

namespace korvane::sim_client {
namespace {

std::string errno_text() { return std::strerror(errno); }

Result<sockaddr_un> address_of(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) {
    return fail(fmt::format("Socket path too long: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int remaining_ms(Deadline deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Waits until fd is ready for `events`; false on time-out.
bool wait_ready(int fd, short events, Deadline deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

Result<Socket> connect_unix(const std::filesystem::path& path) {
  auto address = address_of(path);
  if (!address) return fail(address.error());
  auto fd = platform::open_socket(AF_UNIX, SOCK_STREAM);
  if (!fd) return fail(fd.error());
  Socket s(*fd);
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail(errno_text());
  }
  return s;
}

Result<Socket> listen_unix(const std::filesystem::path& path) {
  auto address = address_of(path);
  if (!address) return fail(address.error());
  // Non-blocking, so that a server can take every waiting connection and then go on.
  auto fd = platform::open_socket(AF_UNIX, SOCK_STREAM, platform::Blocking::no);
  if (!fd) return fail(fd.error());
  Socket s(*fd);
  ::unlink(path.c_str());
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail(fmt::format("Cannot bind {}: {}", path.string(), errno_text()));
  }
  if (::listen(s.get(), 16) != 0) return fail(errno_text());
  return s;
}

std::string frame_header(std::size_t size) {
  std::string header(4, '\0');
  header[0] = static_cast<char>((size >> 24) & 0xff);
  header[1] = static_cast<char>((size >> 16) & 0xff);
  header[2] = static_cast<char>((size >> 8) & 0xff);
  header[3] = static_cast<char>(size & 0xff);
  return header;
}

static std::uint32_t header_size(const char* p) {
  auto b = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

Result<> send_frame(int fd, std::string_view body, Deadline deadline) {
  if (body.size() > kMaxFrame) return fail("Message too large");
  const std::string header = frame_header(body.size());
  // Header and body in one call, without copying the body behind the header.
  iovec parts[2] = {{const_cast<char*>(header.data()), header.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  std::size_t first = 0;  // the first part not wholly sent
  while (first < 2) {
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = 2 - first;
    ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno_text());
      if (!wait_ready(fd, POLLOUT, deadline)) return fail("Timed out sending");
      continue;
    }
    auto sent = static_cast<std::size_t>(n);
    while (first < 2 && sent >= parts[first].iov_len) sent -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
      parts[first].iov_len -= sent;
    }
  }
  return {};
}

// An answer usually comes within a millisecond: until then the reader looks again instead of
// sleeping, since waking a sleeping process costs more than a quick request itself (tens of
// microseconds on a small virtual machine).
constexpr auto kEagerWait = std::chrono::milliseconds(1);

namespace {

Deadline eager_until(Deadline deadline) {
  return std::min(std::chrono::steady_clock::now() + kEagerWait, deadline);
}

// Reads what has arrived, up to `size` bytes (at least one), looking again instead of sleeping
// until `eager`.
Result<std::size_t> read_some(int fd, char* out, std::size_t size, Deadline eager,
                              Deadline deadline) {
  for (;;) {
    ssize_t n = ::recv(fd, out, size, MSG_DONTWAIT);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n == 0) return fail("Connection closed");
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(errno_text());
    if (std::chrono::steady_clock::now() < eager) {
      std::this_thread::yield();
      continue;
    }
    if (!wait_ready(fd, POLLIN, deadline)) return fail("Timed out waiting for an answer");
  }
}

Result<> read_exact(int fd, char* out, std::size_t size, Deadline deadline) {
  const Deadline eager = eager_until(deadline);
  for (std::size_t done = 0; done < size;) {
    auto n = read_some(fd, out + done, size - done, eager, deadline);
    if (!n) return fail(n.error());
    done += *n;
  }
  return {};
}

}  // namespace

Result<std::string> receive_frame(int fd, Deadline deadline) {
  char header[4];
  if (auto r = read_exact(fd, header, 4, deadline); !r) return fail(r.error());
  std::uint32_t size = header_size(header);
  if (size > kMaxFrame) return fail("Message too large");
  std::string body(size, '\0');
  if (auto r = read_exact(fd, body.data(), size, deadline); !r) return fail(r.error());
  return body;
}

Result<std::string> receive_frame(int fd, FrameReader& reader, Deadline deadline) {
  const Deadline eager = eager_until(deadline);
  for (;;) {
    auto frame = reader.next();
    if (!frame) return fail(frame.error());
    if (*frame) return std::move(**frame);
    char buffer[16384];
    auto n = read_some(fd, buffer, sizeof buffer, eager, deadline);
    if (!n) return fail(n.error());
    reader.append(buffer, *n);
  }
}

Result<std::optional<std::string>> FrameReader::next() {
  if (buffer_.size() < 4) return std::optional<std::string>();
  std::uint32_t size = header_size(buffer_.data());
  if (size > kMaxFrame) return fail("Message too large");
  if (buffer_.size() < 4 + static_cast<std::size_t>(size)) return std::optional<std::string>();
  std::string body = buffer_.substr(4, size);
  buffer_.erase(0, 4 + static_cast<std::size_t>(size));
  return std::optional<std::string>(std::move(body));
}

bool is_binary(std::string_view body) { return body.empty() || body.front() != '{'; }

// ---------------------------------------------------------------- binary messages

namespace {

template <typename T>
void put_le(std::string& out, T value) {
  static_assert(std::is_unsigned_v<T>);
  char bytes[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<char>(value & 0xff);
    value = static_cast<T>(value >> 8);
  }
  out.append(bytes, sizeof(T));
}

template <typename T>
T get_le(const char* p) {
  static_assert(std::is_unsigned_v<T>);
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;) {
    value = static_cast<T>((value << 8) | static_cast<unsigned char>(p[i]));
  }
  return value;
}

}  // namespace

MessageWriter& MessageWriter::u8(std::uint8_t v) {
  out_.push_back(static_cast<char>(v));
  return *this;
}
MessageWriter& MessageWriter::i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
MessageWriter& MessageWriter::u32(std::uint32_t v) {
  put_le(out_, v);
  return *this;
}
MessageWriter& MessageWriter::u64(std::uint64_t v) {
  put_le(out_, v);
  return *this;
}
MessageWriter& MessageWriter::i64(std::int64_t v) { return u64(static_cast<std::uint64_t>(v)); }
MessageWriter& MessageWriter::f64(double v) {
  std::uint64_t bits;
  static_assert(sizeof bits == sizeof v);
  std::memcpy(&bits, &v, sizeof bits);
  return u64(bits);
}
MessageWriter& MessageWriter::text(std::string_view v) {
  u32(static_cast<std::uint32_t>(v.size()));
  out_.append(v);
  return *this;
}

void MessageWriter::put(std::monostate) { u8(static_cast<std::uint8_t>(ValueType::None)); }
void MessageWriter::put(const std::string& v) {
  u8(static_cast<std::uint8_t>(ValueType::Str)).text(v);
}
void MessageWriter::put(std::int64_t v) { u8(static_cast<std::uint8_t>(ValueType::Int)).i64(v); }
void MessageWriter::put(double v) { u8(static_cast<std::uint8_t>(ValueType::Num)).f64(v); }
void MessageWriter::put(bool v) { u8(static_cast<std::uint8_t>(ValueType::Bool)).u8(v ? 1 : 0); }
void MessageWriter::put(platform::Point v) {
  u8(static_cast<std::uint8_t>(ValueType::Point)).f64(v.x).f64(v.y);
}
void MessageWriter::put(platform::Size v) {
  u8(static_cast<std::uint8_t>(ValueType::Size)).f64(v.width).f64(v.height);
}
void MessageWriter::put(const std::vector<std::uint64_t>& ids) {
  u8(static_cast<std::uint8_t>(ValueType::Elements)).u32(static_cast<std::uint32_t>(ids.size()));
  for (auto id : ids) u64(id);
}
void MessageWriter::put(platform::OtherValue) { u8(static_cast<std::uint8_t>(ValueType::Other)); }

const char* MessageReader::take(std::size_t size) {
  if (!ok_ || rest_.size() < size) {
    ok_ = false;
    return nullptr;
  }
  const char* p = rest_.data();
  rest_.remove_prefix(size);
  return p;
}

std::uint8_t MessageReader::u8() {
  const char* p = take(1);
  return p ? static_cast<std::uint8_t>(*p) : 0;
}
std::int32_t MessageReader::i32() { return static_cast<std::int32_t>(u32()); }
std::uint32_t MessageReader::u32() {
  const char* p = take(4);
  return p ? get_le<std::uint32_t>(p) : 0;
}
std::uint64_t MessageReader::u64() {
  const char* p = take(8);
  return p ? get_le<std::uint64_t>(p) : 0;
}
std::int64_t MessageReader::i64() { return static_cast<std::int64_t>(u64()); }
double MessageReader::f64() {
  const std::uint64_t bits = u64();
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string_view MessageReader::text() {
  const std::uint32_t size = u32();
  const char* p = take(size);
  return p ? std::string_view(p, size) : std::string_view();
}

std::uint32_t MessageReader::count(std::size_t item_size) {
  const std::uint32_t n = u32();
  if (ok_ && rest_.size() / item_size < n) ok_ = false;
  return ok_ ? n : 0;
}

WireValue MessageReader::value() {
  switch (static_cast<ValueType>(u8())) {
    case ValueType::None:
      return std::monostate{};
    case ValueType::Str:
      return std::string(text());
    case ValueType::Int:
      return i64();
    case ValueType::Num:
      return f64();
    case ValueType::Bool:
      switch (u8()) {
        case 0: return false;
        case 1: return true;
        default: break;
      }
      break;
    case ValueType::Point: {
      const double x = f64();
      return platform::Point{x, f64()};
    }
    case ValueType::Size: {
      const double w = f64();
      return platform::Size{w, f64()};
    }
    case ValueType::Elements: {
      std::vector<std::uint64_t> ids(count(8));
      for (auto& id : ids) id = u64();
      return ids;
    }
    case ValueType::Other:
      return platform::OtherValue{};
  }
  ok_ = false;
  return std::monostate{};
}

// ---------------------------------------------------------------- JSON messages

Json write_number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return value;
}

Result<Json> parse_json(std::string_view text) {
  auto doc = json::parse_ordered(text);
  if (!doc) return fail(fmt::format("Bad JSON: {}", doc.error().description));
  if (!doc->is_object()) return fail("Message is not an object");
  return std::move(*doc);
}

std::string dump(const Json& message) { return json::dump(message); }

namespace {

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::string> get_string(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> int_of(const Json& value) {
  if (!value.is_number_integer()) return std::nullopt;
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return value.get<std::int64_t>();
}

std::optional<std::int64_t> get_int(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  return int_of(*v);
}

std::optional<std::uint64_t> get_uint(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  return json::as_uint64(*v);
}

std::optional<double> number_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  return std::nullopt;
}

std::optional<double> get_number(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  return number_of(*v);
}

std::optional<bool> get_bool(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

}  // namespace korvane::sim_client
