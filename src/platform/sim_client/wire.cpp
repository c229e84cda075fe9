#include "platform/sim_client/wire.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>
#include <rapidjson/error/en.h>

#include "platform/posix/descriptors.hpp"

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
  std::string frame = frame_header(body.size());
  frame.append(body);
  std::size_t done = 0;
  while (done < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return fail("Timed out sending");
      continue;
    }
    return fail(errno_text());
  }
  return {};
}

// An answer usually comes within a millisecond: until then the reader looks again instead of
// sleeping, since waking a sleeping process costs more than a quick request itself (tens of
// microseconds on a small virtual machine).
constexpr auto kEagerWait = std::chrono::milliseconds(1);

static Result<> read_exact(int fd, char* out, std::size_t size, Deadline deadline) {
  std::size_t done = 0;
  const auto eager_until = std::min(std::chrono::steady_clock::now() + kEagerWait, deadline);
  while (done < size) {
    ssize_t n = ::recv(fd, out + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return fail("Connection closed");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (std::chrono::steady_clock::now() < eager_until) {
        std::this_thread::yield();
        continue;
      }
      if (!wait_ready(fd, POLLIN, deadline)) return fail("Timed out waiting for an answer");
      continue;
    }
    return fail(errno_text());
  }
  return {};
}

Result<std::string> receive_frame(int fd, Deadline deadline) {
  char header[4];
  if (auto r = read_exact(fd, header, 4, deadline); !r) return fail(r.error());
  std::uint32_t size = header_size(header);
  if (size > kMaxFrame) return fail("Message too large");
  std::string body(size, '\0');
  if (auto r = read_exact(fd, body.data(), size, deadline); !r) return fail(r.error());
  return body;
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

void write_value(JsonWriter& out, const WireValue& value) {
  out.StartObject();
  out.Key("t");
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          out.String("none");
        } else if constexpr (std::is_same_v<V, std::string>) {
          out.String("str");
          out.Key("v");
          out.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
        } else if constexpr (std::is_same_v<V, std::int64_t>) {
          out.String("int");
          out.Key("v");
          out.Int64(v);
        } else if constexpr (std::is_same_v<V, double>) {
          out.String("num");
          out.Key("v");
          out.Double(v);
        } else if constexpr (std::is_same_v<V, bool>) {
          out.String("bool");
          out.Key("v");
          out.Bool(v);
        } else if constexpr (std::is_same_v<V, platform::Point>) {
          out.String("point");
          out.Key("x");
          out.Double(v.x);
          out.Key("y");
          out.Double(v.y);
        } else if constexpr (std::is_same_v<V, platform::Size>) {
          out.String("size");
          out.Key("w");
          out.Double(v.width);
          out.Key("h");
          out.Double(v.height);
        } else if constexpr (std::is_same_v<V, std::vector<std::uint64_t>>) {
          out.String("elements");
          out.Key("v");
          out.StartArray();
          for (auto id : v) out.Uint64(id);
          out.EndArray();
        } else {
          out.String("other");
        }
      },
      value);
  out.EndObject();
}

// Fills `out`; answers the problem, or nothing when the value was read.
static std::optional<std::string> fill_value(const rapidjson::Value& json, WireValue& out) {
  if (!json.IsObject()) return "Value is not an object";
  auto type = get_string(json, "t");
  if (!type) return "Value without a type";
  if (*type == "none") {
    out.emplace<std::monostate>();
  } else if (*type == "other") {
    out.emplace<platform::OtherValue>();
  } else if (*type == "str") {
    auto it = json.FindMember("v");
    if (it == json.MemberEnd() || !it->value.IsString()) return "Bad string value";
    out.emplace<std::string>(it->value.GetString(), it->value.GetStringLength());
  } else if (*type == "int") {
    auto v = get_int(json, "v");
    if (!v) return "Bad integer value";
    out.emplace<std::int64_t>(*v);
  } else if (*type == "num") {
    auto v = get_number(json, "v");
    if (!v) return "Bad number value";
    out.emplace<double>(*v);
  } else if (*type == "bool") {
    auto v = get_bool(json, "v");
    if (!v) return "Bad boolean value";
    out.emplace<bool>(*v);
  } else if (*type == "point") {
    auto x = get_number(json, "x"), y = get_number(json, "y");
    if (!x || !y) return "Bad point value";
    out.emplace<platform::Point>(platform::Point{*x, *y});
  } else if (*type == "size") {
    auto w = get_number(json, "w"), h = get_number(json, "h");
    if (!w || !h) return "Bad size value";
    out.emplace<platform::Size>(platform::Size{*w, *h});
  } else if (*type == "elements") {
    auto it = json.FindMember("v");
    if (it == json.MemberEnd() || !it->value.IsArray()) return "Bad element list";
    auto& ids = out.emplace<std::vector<std::uint64_t>>();
    for (const auto& id : it->value.GetArray()) {
      if (!id.IsUint64()) return "Bad element id";
      ids.push_back(id.GetUint64());
    }
  } else {
    return fmt::format("Unknown value type {}", *type);
  }
  return std::nullopt;
}

Result<WireValue> read_value(const rapidjson::Value& json) {
  Result<WireValue> result;
  if (auto problem = fill_value(json, *result)) return fail(*problem);
  return result;
}

Result<rapidjson::Document> parse_json(std::string_view text) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseNanAndInfFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    return fail(fmt::format("Bad JSON at offset {}: {}", doc.GetErrorOffset(),
                            rapidjson::GetParseError_En(doc.GetParseError())));
  }
  if (!doc.IsObject()) return fail("Message is not an object");
  return doc;
}

std::optional<std::string> get_string(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return std::nullopt;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::optional<std::int64_t> get_int(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return std::nullopt;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsInt64()) return std::nullopt;
  return it->value.GetInt64();
}

std::optional<std::uint64_t> get_uint(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return std::nullopt;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsUint64()) return std::nullopt;
  return it->value.GetUint64();
}

std::optional<double> get_number(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return std::nullopt;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsNumber()) return std::nullopt;
  return it->value.GetDouble();
}

std::optional<bool> get_bool(const rapidjson::Value& object, const char* key) {
  if (!object.IsObject()) return std::nullopt;
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsBool()) return std::nullopt;
  return it->value.GetBool();
}

}  // namespace korvane::sim_client
