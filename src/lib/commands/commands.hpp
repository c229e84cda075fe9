#pragma once
#include "lib/dispatcher.hpp"

namespace korvane::lib {

// The application's commands, registered with their argument specifications.
void register_commands(Dispatcher& dispatcher);

// Groups, one per source file.
void register_file_commands(Dispatcher& dispatcher);
void register_guide_commands(Dispatcher& dispatcher);
void register_system_commands(Dispatcher& dispatcher);
void register_status_commands(Dispatcher& dispatcher);
void register_automation_commands(Dispatcher& dispatcher);
void register_bundle_commands(Dispatcher& dispatcher);
void register_entry_commands(Dispatcher& dispatcher);

}  // namespace korvane::lib
