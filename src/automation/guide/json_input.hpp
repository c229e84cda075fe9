#pragma once
// The guide text as the tokenizer reads it.
#include <cstddef>
#include <string_view>

namespace korvane::guide {

// A read-only stream over the text. Peek answers NUL at the end, as the tokenizer expects; a NUL
// byte inside the text therefore also looks like the end, and the reader tells the two apart
// by the offset. It is deliberately not copied by the tokenizer (no copy optimisation), so a
// handler sees the live position during every event.
class JsonInput {
 public:
  using Ch = char;

  explicit JsonInput(std::string_view text)
      : begin_(text.data()), current_(text.data()), end_(text.data() + text.size()) {}

  Ch Peek() const { return current_ == end_ ? '\0' : *current_; }
  Ch Take() { return current_ == end_ ? '\0' : *current_++; }
  std::size_t Tell() const { return static_cast<std::size_t>(current_ - begin_); }

  // Writing is for in-place parsing, which the reader never asks for.
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  const char* begin_;
  const char* current_;
  const char* end_;
};

}  // namespace korvane::guide
