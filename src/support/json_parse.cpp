#include "support/json_parse.hpp"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fmt/format.h>

namespace korvane::json {
namespace {

using rapidjson::SizeType;

// Passes every event on to `Handler` and stops the reader at the first container that would
// open deeper than kMaxDepth.
template <typename Handler>
class DepthLimit {
 public:
  explicit DepthLimit(Handler& handler) : handler_(handler) {}

  bool Null() { return handler_.Null(); }
  bool Bool(bool b) { return handler_.Bool(b); }
  bool Int(int i) { return handler_.Int(i); }
  bool Uint(unsigned u) { return handler_.Uint(u); }
  bool Int64(std::int64_t i) { return handler_.Int64(i); }
  bool Uint64(std::uint64_t u) { return handler_.Uint64(u); }
  bool Double(double d) { return handler_.Double(d); }
  bool RawNumber(const char* str, SizeType length, bool copy) {
    return handler_.RawNumber(str, length, copy);
  }
  bool String(const char* str, SizeType length, bool copy) {
    return handler_.String(str, length, copy);
  }
  bool Key(const char* str, SizeType length, bool copy) { return handler_.Key(str, length, copy); }
  bool StartObject() { return enter() && handler_.StartObject(); }
  bool EndObject(SizeType members) {
    --depth_;
    return handler_.EndObject(members);
  }
  bool StartArray() { return enter() && handler_.StartArray(); }
  bool EndArray(SizeType elements) {
    --depth_;
    return handler_.EndArray(elements);
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) too_deep_ = true;
    return !too_deep_;
  }

  Handler& handler_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

// A writer that puts numbers read as text back exactly as they were written (rapidjson's own
// RawNumber would quote them).
class VerbatimWriter : public rapidjson::Writer<rapidjson::StringBuffer> {
 public:
  using Writer::Writer;
  bool RawNumber(const char* str, SizeType length, bool) {
    return RawValue(str, length, rapidjson::kNumberType);
  }
};

// Runs the reader over the whole text; the stream stops at a NUL byte as if the text ended
// there, so anything after one is refused like any other trailing text.
template <unsigned kFlags, typename Handler>
tl::expected<void, ParseFailure> read(std::string_view text, Handler& handler) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  DepthLimit<Handler> limited(handler);
  rapidjson::Reader reader;
  rapidjson::ParseResult result =
      reader.Parse<kFlags | rapidjson::kParseIterativeFlag>(stream, limited);
  if (limited.too_deep()) {
    return tl::unexpected(ParseFailure{ParseFailure::Kind::TooDeep,
                                       fmt::format("nested deeper than {} levels", kMaxDepth)});
  }
  if (result.IsError()) {
    return tl::unexpected(ParseFailure{
        ParseFailure::Kind::Syntax,
        fmt::format("{} (at byte {})", rapidjson::GetParseError_En(result.Code()), result.Offset())});
  }
  if (stream.Tell() != text.size()) {
    return tl::unexpected(ParseFailure{
        ParseFailure::Kind::Syntax,
        fmt::format("{} (at byte {})",
                    rapidjson::GetParseError_En(rapidjson::kParseErrorDocumentRootNotSingular),
                    stream.Tell())});
  }
  return {};
}

}  // namespace

tl::expected<void, ParseFailure> parse(rapidjson::Document& doc, std::string_view text) {
  tl::expected<void, ParseFailure> outcome;
  // Populate keeps the document's own value stack and leaves it null when the reader stops.
  auto generate = [&](rapidjson::Document& handler) {
    outcome = read<rapidjson::kParseFullPrecisionFlag>(text, handler);
    return outcome.has_value();
  };
  doc.Populate(generate);
  return outcome;
}

tl::expected<std::string, ParseFailure> compact(std::string_view text) {
  rapidjson::StringBuffer buffer;
  VerbatimWriter writer(buffer);
  auto outcome = read<rapidjson::kParseNumbersAsStringsFlag>(text, writer);
  if (!outcome) return tl::unexpected(std::move(outcome.error()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace korvane::json
