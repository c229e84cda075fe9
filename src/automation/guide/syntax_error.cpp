#include "automation/guide/syntax_error.hpp"

#include <algorithm>
#include <string>

namespace korvane::guide {
namespace {

constexpr char kControlCharacter[] =
    "control character (\\u0000-\\u001F) found while parsing a string";

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Context {
 public:
  Context(std::string_view text, std::size_t offset) : text_(text), offset_(offset) {}

  bool at_end() const { return offset_ >= text_.size(); }
  char at(std::size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
  char here() const { return at(offset_); }
  char before(std::size_t back) const { return offset_ >= back ? at(offset_ - back) : '\0'; }

  // The last character before the offset that is not white space.
  char previous_token_char() const {
    for (std::size_t i = std::min(offset_, text_.size()); i > 0; --i) {
      if (!is_white_space(text_[i - 1])) return text_[i - 1];
    }
    return '\0';
  }

  ReadProblem here_is(std::string description) const {
    return {std::move(description), static_cast<std::ptrdiff_t>(std::min(offset_, text_.size()))};
  }
  ReadProblem at_index(std::string description, std::size_t i) const {
    return {std::move(description), static_cast<std::ptrdiff_t>(i)};
  }
  ReadProblem end_is(std::string description) const {
    return {std::move(description), static_cast<std::ptrdiff_t>(text_.size()) - 1};
  }

  // The tokenizer stops on the digit after a lone leading zero ("01") as if the number had
  // ended there; it is a malformed number.
  bool after_leading_zero() const {
    if (!(here() >= '0' && here() <= '9') || before(1) != '0') return false;
    char c = before(2);
    return !((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+');
  }

  std::size_t offset() const { return offset_; }
  std::size_t size() const { return text_.size(); }

 private:
  std::string_view text_;
  std::size_t offset_;
};

// A \u escape (or surrogate pair) starting at the backslash `start` that the tokenizer refused:
// the first character that is not a hex digit, the end of the text, or the escape that leaves a
// high surrogate alone.
ReadProblem bad_unicode_escape(const Context& c, std::size_t start) {
  unsigned code = 0;
  for (std::size_t k = start + 2; k < start + 6; ++k) {
    if (k >= c.size()) return c.end_is("EOF while parsing a string");
    if (!is_hex(c.at(k))) return c.at_index("invalid escape", k);
    char h = c.at(k);
    code = code * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
  }
  if (code < 0xD800 || code > 0xDBFF) return c.at_index("invalid escape", start + 1);
  const std::size_t next = start + 6;
  if (next >= c.size() || (c.at(next) == '\\' && next + 1 >= c.size())) {
    return c.end_is("EOF while parsing a string");
  }
  if (c.at(next) != '\\' || c.at(next + 1) != 'u') {
    return c.at_index("lone leading surrogate in hex escape", start + 5);
  }
  for (std::size_t k = next + 2; k < next + 6; ++k) {
    if (k >= c.size()) return c.end_is("EOF while parsing a string");
    if (!is_hex(c.at(k))) return c.at_index("invalid escape", k);
  }
  return c.at_index("lone leading surrogate in hex escape", next + 5);
}

}  // namespace

ReadProblem describe_syntax_error(std::string_view text, rapidjson::ParseErrorCode code,
                                  std::size_t offset) {
  using namespace rapidjson;
  const Context c(text, offset);
  switch (code) {
    case kParseErrorDocumentEmpty:
      return c.at_end() ? c.end_is("EOF while parsing a value") : c.here_is("expected value");

    case kParseErrorDocumentRootNotSingular:
      return c.here_is("trailing characters");

    case kParseErrorValueInvalid: {
      if (c.at_end()) {
        return c.end_is(c.previous_token_char() == '[' ? "EOF while parsing a list"
                                                       : "EOF while parsing a value");
      }
      char prev = c.before(1);
      if (prev >= 'a' && prev <= 'z') return c.here_is("expected ident");  // "nul", "tru"...
      if (prev == '-') return c.here_is("invalid number");
      if (c.here() == ']' && c.previous_token_char() == ',') return c.here_is("trailing comma");
      return c.here_is("expected value");
    }

    case kParseErrorObjectMissName:
      if (c.at_end()) return c.end_is("EOF while parsing an object");
      if (c.here() == '}' && c.previous_token_char() == ',') return c.here_is("trailing comma");
      return c.here_is("key must be a string");

    case kParseErrorObjectMissColon:
      if (c.at_end()) return c.end_is("EOF while parsing an object");
      return c.here_is("expected `:`");

    case kParseErrorObjectMissCommaOrCurlyBracket:
      if (c.at_end()) return c.end_is("EOF while parsing an object");
      if (c.after_leading_zero()) return c.here_is("invalid number");
      return c.here_is("expected `,` or `}`");

    case kParseErrorArrayMissCommaOrSquareBracket:
      if (c.at_end()) return c.end_is("EOF while parsing a list");
      if (c.after_leading_zero()) return c.here_is("invalid number");
      return c.here_is("expected `,` or `]`");

    case kParseErrorStringMissQuotationMark:
      return c.at_end() ? c.end_is("EOF while parsing a string") : c.here_is(kControlCharacter);

    case kParseErrorStringEscapeInvalid:
      // Reported at the backslash of a bad escape, or at a raw control character.
      if (c.here() == '\\') {
        if (offset + 1 >= text.size()) return c.end_is("EOF while parsing a string");
        return c.at_index("invalid escape", offset + 1);
      }
      return c.here_is(kControlCharacter);

    case kParseErrorStringUnicodeEscapeInvalidHex:
      return bad_unicode_escape(c, offset);

    case kParseErrorStringUnicodeSurrogateInvalid:
      return bad_unicode_escape(c, offset);

    case kParseErrorStringInvalidEncoding:
      return c.here_is("invalid unicode code point");

    case kParseErrorNumberTooBig: {
      // Reported at the number's first character; the problem shows at its end.
      std::size_t end = offset;
      while (end < text.size() && std::string_view("0123456789+-.eE").find(text[end]) !=
                                      std::string_view::npos) {
        ++end;
      }
      return c.at_index("number out of range", end > offset ? end - 1 : offset);
    }

    case kParseErrorNumberMissFraction:
    case kParseErrorNumberMissExponent:
      return c.at_end() ? c.end_is("EOF while parsing a value") : c.here_is("invalid number");

    default:
      break;
  }
  return c.at_end() ? c.end_is("EOF while parsing a value") : c.here_is("expected value");
}

}  // namespace korvane::guide
