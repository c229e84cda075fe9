#pragma once
// Reading JSON text that comes from outside (the page, the command line). Every read is
// iterative and refuses nesting deeper than kMaxDepth, so no text can exhaust the call stack,
// neither while it is read nor later when the value is written or walked recursively.
#include <cstddef>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <tl/expected.hpp>

namespace korvane::json {

// Deepest nesting of objects and arrays accepted anywhere; the guide reader shares it.
inline constexpr std::size_t kMaxDepth = 128;

struct ParseFailure {
  enum class Kind { Syntax, TooDeep } kind = Kind::Syntax;
  // "nested deeper than 128 levels", or the syntax problem with its byte offset.
  std::string description;
};

// Exactly one JSON value, nothing after it. Numbers are read with full precision.
tl::expected<void, ParseFailure> parse(rapidjson::Document& doc, std::string_view text);

// The same value written compactly; numbers keep the text they were written with, so nothing
// is lost to a round trip through a double.
tl::expected<std::string, ParseFailure> compact(std::string_view text);

}  // namespace korvane::json
