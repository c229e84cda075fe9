#pragma once
#include "lib/dispatcher.hpp"

namespace korvane::cli {

// `korvane invoke COMMAND [ARGS_JSON]`: one call through the dispatcher, headless. ARGS_JSON is
// the arguments' JSON object, "-" to read it from standard input, or "@FILE" to read it from a
// file (at most 16 MiB); one that cannot be read is refused (exit 2).
// SIGINT or SIGTERM during a run asks it to stop; a second one ends the process.
// Every event the command emits is printed first, one line each ("NAME PAYLOAD"); then the answer:
// success prints its JSON (exit 0), a command failure its text (exit 1), a refusal by the
// dispatcher its text (exit 2).
int invoke(platform::Platform& platform, int argc, char** argv);

}  // namespace korvane::cli
