#pragma once
// The wire between the simulated desktop's processes: a Unix stream socket carrying frames of
// a 4-byte big-endian length followed by that many bytes of message. Every request gets exactly
// one answer, in order. Element references cross the wire as numbers that the serving side
// counts per connection.
//
// Accessibility requests are the hot path (a capture sends one for every element it visits), so
// they and their answers travel in a compact binary form (AxOp below); everything else the
// desktop's processes say to each other (clicks, scripts, the record, the screen) is a JSON
// object with "op". The first byte tells them apart: a JSON message starts with '{'.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/accessibility.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace korvane::sim_client {

// Frames above this size are refused by both sides; a record or a tree stays far below it.
inline constexpr std::uint32_t kMaxFrame = 16u << 20;

using Socket = UniqueFd;

Result<Socket> connect_unix(const std::filesystem::path& path);
// Binds and listens without blocking; a stale socket file at the path is replaced.
Result<Socket> listen_unix(const std::filesystem::path& path);

// Collects frames from bytes read without blocking.
class FrameReader {
 public:
  void append(const char* data, std::size_t size) { buffer_.append(data, size); }
  // The next whole frame, nothing while incomplete, or an error for an oversized frame.
  Result<std::optional<std::string>> next();

 private:
  std::string buffer_;
};

// Blocking frame I/O with a deadline for the whole frame.
using Deadline = std::chrono::steady_clock::time_point;
Result<> send_frame(int fd, std::string_view body, Deadline deadline);
// Reads exactly one frame.
Result<std::string> receive_frame(int fd, Deadline deadline);
// The next frame of a connection whose bytes `reader` collects: a small frame costs one read
// where the form above takes two, and what came beyond the frame waits in `reader`.
Result<std::string> receive_frame(int fd, FrameReader& reader, Deadline deadline);

std::string frame_header(std::size_t size);

// An attribute value as it travels: element lists are lists of wire ids.
using WireValue = std::variant<std::monostate, std::string, std::int64_t, double, bool,
                               platform::Point, platform::Size, std::vector<std::uint64_t>,
                               platform::OtherValue>;

// The binary accessibility messages. Fields are fixed-width little-endian integers, IEEE doubles
// (NaN and the infinities included) and texts (a u32 length, then UTF-8).
//
// Request: u8 op, u64 element id, f64 the client's messaging timeout in seconds (0: the system's
// default), u32 n and n x (u64 id, i64 change): how the client's count of references to each id
// changed since its last request (retains and releases gathered on its side), then by op:
//   app      -                                -> u64 id    the application element, retained once
//   copy     u32 n, n x text (attribute)      -> i32 err; when 0: u32 n, n x (i32 err, value)
//                                                          element lists retained
//   perform  text (action)                    -> i32 err
//   setbool  text (attribute), u8 value       -> i32 err
//   refs     -                                -> -         only the reference changes
// Every answer starts with a u8 status: kAnswered, or kRefused followed by a text saying why the
// request was malformed (a refused request changes nothing).
// Value: u8 type (ValueType), then: none -, str text, int i64, num f64, bool u8, point f64 x, f64 y,
// size f64 w, f64 h, elements u32 n, n x u64, other -.
enum class AxOp : std::uint8_t { App = 1, Copy = 2, Perform = 3, SetBool = 4, Refs = 5 };
enum class ValueType : std::uint8_t {
  None = 0, Str = 1, Int = 2, Num = 3, Bool = 4, Point = 5, Size = 6, Elements = 7, Other = 8
};
inline constexpr std::uint8_t kAnswered = 0;
inline constexpr std::uint8_t kRefused = 1;

// Whether a frame's body is a binary accessibility message rather than JSON.
bool is_binary(std::string_view body);

class MessageWriter {
 public:
  // Room for a usual message, so that writing one allocates once.
  MessageWriter() { out_.reserve(256); }

  MessageWriter& u8(std::uint8_t v);
  MessageWriter& i32(std::int32_t v);
  MessageWriter& u32(std::uint32_t v);
  MessageWriter& u64(std::uint64_t v);
  MessageWriter& i64(std::int64_t v);
  MessageWriter& f64(double v);
  MessageWriter& text(std::string_view v);
  // A WireValue, or any variant of some of its kinds (the simulated World's values), as it is.
  template <typename... Kinds>
  MessageWriter& value(const std::variant<Kinds...>& v) {
    std::visit([this](const auto& kind) { put(kind); }, v);
    return *this;
  }

  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void put(std::monostate);
  void put(const std::string& v);
  void put(std::int64_t v);
  void put(double v);
  void put(bool v);
  void put(platform::Point v);
  void put(platform::Size v);
  void put(const std::vector<std::uint64_t>& ids);
  void put(platform::OtherValue);

  std::string out_;
};

// Reads fields in order. A field that is not there reads as zero (or empty) and makes the whole
// message bad, so a reader takes every field first and asks ok() once.
class MessageReader {
 public:
  explicit MessageReader(std::string_view bytes) : rest_(bytes) {}

  std::uint8_t u8();
  std::int32_t i32();
  std::uint32_t u32();
  std::uint64_t u64();
  std::int64_t i64();
  double f64();
  std::string_view text();  // points into the message
  WireValue value();
  // A count of items of at least `item_size` bytes each; bad when fewer bytes are left.
  std::uint32_t count(std::size_t item_size);

  bool ok() const { return ok_; }
  // Read whole, nothing left over.
  bool done() const { return ok_ && rest_.empty(); }

 private:
  const char* take(std::size_t size);

  std::string_view rest_;
  bool ok_ = true;
};

// Messages keep their members in the order written.
using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity: those travel as the strings "NaN", "Infinity" and "-Infinity".
Json write_number(double value);

// One message: a JSON object.
Result<Json> parse_json(std::string_view text);
// A message's text; never throws.
std::string dump(const Json& message);

// Small readers that do not throw on a wrong shape.
std::optional<std::string> get_string(const Json& object, const char* key);
std::optional<std::int64_t> get_int(const Json& object, const char* key);
std::optional<std::uint64_t> get_uint(const Json& object, const char* key);
std::optional<double> get_number(const Json& object, const char* key);
std::optional<bool> get_bool(const Json& object, const char* key);
// A value as get_int and get_number read it.
std::optional<std::int64_t> int_of(const Json& value);
std::optional<double> number_of(const Json& value);

}  // namespace korvane::sim_client
