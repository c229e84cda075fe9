#pragma once
// The event handler that turns the tokenizer's events into a Guide: a small state machine with
// one frame per open record, list or skipped value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <rapidjson/rapidjson.h>

#include "automation/guide/guide.hpp"
#include "automation/guide/json_input.hpp"
#include "automation/guide/json_number.hpp"
#include "automation/guide/read_problem.hpp"
#include "support/json_parse.hpp"

namespace korvane::guide {

class GuideHandler {
 public:
  // Deeper nesting is refused, so hostile input cannot grow the reader's stacks without bound.
  static constexpr std::size_t kMaxDepth = json::kMaxDepth;

  // Positions are taken from `input` while events arrive; the tokenizer must run iteratively
  // (brackets are reported before they are consumed, everything else after).
  GuideHandler(std::string_view text, const JsonInput& input) : text_(text), input_(input) {}

  bool Null();
  bool Bool(bool b);
  bool RawNumber(const char* str, rapidjson::SizeType length, bool copy);
  bool String(const char* str, rapidjson::SizeType length, bool copy);
  bool StartObject();
  bool Key(const char* str, rapidjson::SizeType length, bool copy);
  bool EndObject(rapidjson::SizeType member_count);
  bool StartArray();
  bool EndArray(rapidjson::SizeType element_count);
  // Numbers always arrive as raw text; the typed events are never sent.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }

  // The top-level record has been closed.
  bool finished() const { return finished_; }
  // Set once an event has been refused.
  const std::optional<ReadProblem>& problem() const { return problem_; }
  Guide take_guide() { return std::move(guide_); }

  enum class Record { Guide, Charity, Screen, Action };

 private:
  struct Value {
    enum class Type { Null, Bool, Number, String, Object, Array } type = Type::Null;
    bool boolean = false;
    std::string_view text = {};  // a string's decoded content
    JsonNumber number = {};
  };

  struct Frame {
    enum class Kind { Record, List, Skip } kind = Kind::Record;
    Record record = Record::Guide;  // Record: the record; List: its elements' record
    int pending = kNoField;    // Record: the field whose value comes next
    std::uint32_t seen = 0;    // Record: fields met so far, one bit each
    std::size_t skip_depth = 0;
  };
  static constexpr int kNoField = -1;
  static constexpr int kUnknownField = -2;

  bool value(const Value& v);
  bool field_value(Frame& frame, int field, const Value& v);
  bool open_container();
  bool close_container();
  bool string_has_lone_surrogate(const char* str, std::size_t length);

  bool type_error(const Value& found, std::string_view expected);
  bool fail(std::string description);

  Charity& charity() { return guide_.charities.back(); }
  Screen& screen() { return charity().screens.back(); }
  Action& action() { return screen().actions.back(); }

  std::string_view text_;
  const JsonInput& input_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;           // open objects and arrays, skipped ones included
  std::size_t last_event_end_ = 0;  // offset just past the previous event's token
  std::ptrdiff_t last_read_ = -1;   // the current event's last character
  bool finished_ = false;
  std::optional<ReadProblem> problem_;
  Guide guide_;
};

}  // namespace korvane::guide
