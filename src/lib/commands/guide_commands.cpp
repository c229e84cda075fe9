#include "automation/guide/guide.hpp"
#include "lib/commands/commands.hpp"

namespace korvane::lib {

void register_guide_commands(Dispatcher& dispatcher) {
  dispatcher.add("parse_guide", {{"json", ArgType::Text}},
                 [](const Args& args, const CommandContext&) -> Answer {
                   auto guide = guide::read_guide(args.text("json"));
                   if (!guide) return fail("Invalid guide JSON: " + guide.error());
                   return guide::write_guide(*guide);
                 });
}

}  // namespace korvane::lib
