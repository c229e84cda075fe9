#pragma once
#include "lib/dispatcher.hpp"

namespace korvane::cli {

// `korvane invoke COMMAND [ARGS_JSON]`: one call through the dispatcher, headless.
// Every event the command emits is printed first, one line each ("NAME PAYLOAD"); then the answer:
// success prints its JSON (exit 0), a command failure its text (exit 1), a refusal by the
// dispatcher its text (exit 2).
int invoke(platform::Platform& platform, int argc, char** argv);

}  // namespace korvane::cli
