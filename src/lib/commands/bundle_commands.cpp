#include "lib/commands/commands.hpp"
#include "lib/debug_bundle_packaging.hpp"
#include "support/json_text.hpp"

namespace korvane::lib {

void register_bundle_commands(Dispatcher& dispatcher) {
  dispatcher.add("package_debug_bundle",
                 {{"bundleDir", ArgType::Text},
                  {"frontendLogJson", ArgType::Text},
                  {"guideJson", ArgType::Text},
                  {"metadataJson", ArgType::Text},
                  {"destZipPath", ArgType::Text}},
                 [](const Args& args, const CommandContext& context) -> Answer {
                   auto path = package_debug_bundle(
                       context.platform,
                       {args.text("bundleDir"), args.text("frontendLogJson"), args.text("guideJson"),
                        args.text("metadataJson"), args.text("destZipPath")});
                   if (!path) return fail(path.error());
                   return json::quote(*path);
                 });
}

}  // namespace korvane::lib
