// What the page asks before a run: is the application trusted, is the target running.
#include "automation/macos_driver/macos_driver.hpp"
#include "lib/commands/commands.hpp"
#include "support/json_text.hpp"

namespace korvane::lib {

void register_status_commands(Dispatcher& dispatcher) {
  dispatcher.add("check_turbotax", {}, [](const Args&, const CommandContext& context) -> Answer {
    // Runs on the window's thread: the process list only, never a request to the target, which
    // a busy TurboTax would leave unanswered for seconds. Which of the processes is the
    // application is for a run to find out.
    const auto listed = driver::target_processes(context.platform.processes);
    return json::boolean(listed && !listed->empty());
  });
  dispatcher.add("check_permission", {}, [](const Args&, const CommandContext& context) -> Answer {
    return json::boolean(driver::check_permission(context.platform.accessibility));
  });
  dispatcher.add("request_permission", {},
                 [](const Args&, const CommandContext& context) -> Answer {
                   return json::boolean(driver::request_permission(context.platform.accessibility));
                 });
}

}  // namespace korvane::lib
