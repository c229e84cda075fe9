#pragma once
// Descriptions for the tokenizer's own errors (malformed JSON), placed on the character at fault.
#include <cstddef>
#include <string_view>

#include <rapidjson/error/error.h>

#include "automation/guide/read_problem.hpp"

namespace korvane::guide {

// `offset` is where the tokenizer stopped; `text` is the whole input. Offsets at the end of the
// text are an end inside a value; an offset short of the end that holds a NUL byte is that
// byte, which the tokenizer also takes for an end.
ReadProblem describe_syntax_error(std::string_view text, rapidjson::ParseErrorCode code,
                                  std::size_t offset);

}  // namespace korvane::guide
