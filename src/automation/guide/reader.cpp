#include <rapidjson/reader.h>

#include "automation/guide/guide.hpp"
#include "automation/guide/guide_handler.hpp"
#include "automation/guide/json_input.hpp"
#include "automation/guide/source_position.hpp"
#include "automation/guide/syntax_error.hpp"

namespace korvane::guide {
namespace {

// Iterative: nesting lives on the heap, never on the call stack, and brackets are reported
// before they are consumed (the handler relies on that for positions).
// Validated encoding: strings must be UTF-8.
// Numbers as strings: the handler reads integers exactly and doubles correctly rounded itself.
// No comments, no trailing commas, no NaN: plain JSON only.
constexpr unsigned kParseFlags = rapidjson::kParseIterativeFlag |
                                 rapidjson::kParseValidateEncodingFlag |
                                 rapidjson::kParseNumbersAsStringsFlag;

}  // namespace

Result<Guide> read_guide(std::string_view json) {
  JsonInput input(json);
  GuideHandler handler(json, input);
  rapidjson::Reader reader;
  rapidjson::ParseResult result = reader.Parse<kParseFlags>(input, handler);

  ReadProblem problem;
  if (result.IsError()) {
    if (result.Code() == rapidjson::kParseErrorTermination && handler.problem()) {
      problem = *handler.problem();
    } else {
      problem = describe_syntax_error(json, result.Code(), result.Offset());
    }
  } else if (input.Tell() < json.size()) {
    // The tokenizer stops at a NUL byte as if the text ended there.
    problem = describe_syntax_error(json, rapidjson::kParseErrorDocumentRootNotSingular,
                                    input.Tell());
  } else if (!handler.finished()) {
    // Cannot happen: a complete document is one object, else the handler refused it.
    problem = {"expected value", static_cast<std::ptrdiff_t>(json.size()) - 1};
  } else {
    return handler.take_guide();
  }
  return fail(problem.description + position_suffix(json, problem.last_read));
}

}  // namespace korvane::guide
