#include "lib/commands/commands.hpp"

namespace korvane::lib {

void register_commands(Dispatcher& dispatcher) {
  register_file_commands(dispatcher);
  register_guide_commands(dispatcher);
  register_system_commands(dispatcher);
  register_status_commands(dispatcher);
  register_automation_commands(dispatcher);
  register_bundle_commands(dispatcher);
  register_entry_commands(dispatcher);
}

}  // namespace korvane::lib
