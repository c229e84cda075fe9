// What the page asks before a run: is the application trusted, is the target running.
#include "automation/macos_driver/macos_driver.hpp"
#include "lib/commands/commands.hpp"
#include "support/json_text.hpp"

namespace korvane::lib {

void register_status_commands(Dispatcher& dispatcher) {
  dispatcher.add("check_turbotax", {}, [](const Args&, const CommandContext& context) -> Answer {
    // A fresh driver each time: nothing is kept for later runs.
    driver::MacOSDriver fresh(context.platform);
    return json::boolean(fresh.connect().has_value());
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
