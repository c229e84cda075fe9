// Commands that ask the desktop for something: the platform name, the file manager, the
// accessibility settings.
#include "lib/commands/commands.hpp"
#include "support/json_text.hpp"

namespace korvane::lib {

inline constexpr const char* kAccessibilitySettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

void register_system_commands(Dispatcher& dispatcher) {
  dispatcher.add("get_platform", {},
                 [](const Args&, const CommandContext&) -> Answer { return json::quote("macos"); });

  dispatcher.add("dump_uia_tree", {}, [](const Args&, const CommandContext&) -> Answer {
    return fail("UIA tree dump is only available on Windows");
  });

  // The path is one argument of `open`, never shell text, so spaces, quotes or ';' in it are
  // just part of the path.
  dispatcher.add("show_in_folder", {{"path", ArgType::Text}},
                 [](const Args& args, const CommandContext& context) -> Answer {
                   auto started = context.platform.processes.start("open", {"-R", args.text("path")});
                   if (!started) return fail("Failed to open Finder: " + started.error());
                   return json::null();
                 });

  dispatcher.add("open_accessibility_settings", {},
                 [](const Args&, const CommandContext& context) -> Answer {
                   // Opening the settings is a convenience; the page polls the permission itself.
                   (void)context.platform.processes.start("open", {kAccessibilitySettings});
                   return json::null();
                 });
}

}  // namespace korvane::lib
