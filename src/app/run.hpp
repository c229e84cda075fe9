#pragma once

namespace korvane::app {

// The composition root: makes the desktop, sets up logging and the stop signals, then either
// answers one `invoke` call or runs the window until the application quits. Returns the
// process exit code.
int run(int argc, char** argv);

}  // namespace korvane::app
