// Commands that ask the desktop for something: the platform name, the file manager, the
// accessibility settings.
#include "lib/commands/commands.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/quoted_text.hpp"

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
  // just part of the path. Only an absolute path is passed: one starting with '-' would be read
  // as an option ("-a/…/Calculator.app" opens an application).
  dispatcher.add("show_in_folder", {{"path", ArgType::Text}},
                 [](const Args& args, const CommandContext& context) -> Answer {
                   const std::string& path = args.text("path");
                   if (auto ok = files::check_no_nul(path); !ok) {
                     return fail("Failed to open Finder: " + ok.error());
                   }
                   if (!path.starts_with('/')) {
                     return fail("Failed to open Finder: " + text::quoted(path) +
                                 " is not an absolute path");
                   }
                   auto started = context.platform.processes.start("open", {"-R", path});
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
