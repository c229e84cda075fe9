#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/invoke.hpp"
#include "lib/automation_runner.hpp"
#include "lib/cancel_flag.hpp"
#include "lib/commands/commands.hpp"
#include "lib/log_setup.hpp"
#include "lib/pasteboard_recovery.hpp"
#include "lib/stop_signals.hpp"
#include "platform/system_desktop.hpp"
#include "shell/shell.hpp"

namespace korvane::app {

int run(int argc, char** argv) {
  auto desktop = platform::make_system_desktop();
  platform::Platform& platform = desktop->platform();
  const bool headless = argc >= 2 && std::strcmp(argv[1], "invoke") == 0;
  lib::setup_logging(platform.paths, headless ? lib::kHeadlessLogFile : lib::kWindowLogFile);
  // Before any run can take the run lock: whoever holds it may be asked to stop by a signal.
  lib::handle_stop_requests();
  lib::recover_pasteboard_at_start(platform);

  if (headless) {
    const int status = cli::invoke(platform, argc, argv);
    // A run answers just before its thread ends: let it end before the process's exit handlers
    // tear down what it used (the crypto library's per-thread state is lost otherwise).
    lib::automation_runner().join();
    return status;
  }

  shell::ShellOptions options;
  // Page development: serve ui/ from a directory instead of the embedded copy.
  if (const char* dir = std::getenv("KORVANE_PAGE_DIR"); dir && *dir) options.page_dir = dir;
  options.own_window = &platform.own_window;
  auto exit_code = shell::run_window(argc, argv, options, [&platform](std::shared_ptr<EventSink> app) {
    auto dispatcher =
        std::make_unique<lib::Dispatcher>(lib::CommandContext{platform, std::move(app)});
    lib::register_commands(*dispatcher);
    return dispatcher;
  });
  // A run still going on when the window closes is asked to stop and waited for, so that it
  // never outlives the services it drives.
  lib::CANCEL_FLAG.store(true);
  lib::automation_runner().join();
  if (!exit_code) {
    std::fprintf(stderr, "error while running Givora Korvane application: %s\n",
                 exit_code.error().c_str());
    return 1;
  }
  return *exit_code;
}

}  // namespace korvane::app
