#pragma once

namespace korvane::lib {

// Program entry: sets up logging, then either answers one `invoke` call or runs the window
// until the application quits. Returns the process exit code.
int run(int argc, char** argv);

}  // namespace korvane::lib
