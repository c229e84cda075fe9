#include "lib/commands/commands.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace korvane::lib {

void register_file_commands(Dispatcher& dispatcher) {
  dispatcher.add("read_file", {{"path", ArgType::Text}},
                 [](const Args& args, const CommandContext&) -> Answer {
                   auto content = files::read_all(args.text("path"));
                   if (!content) return fail("Cannot read file: " + content.error());
                   if (!utf8::is_valid(*content)) {
                     return fail("Cannot read file: stream did not contain valid UTF-8");
                   }
                   return json::quote(*content);
                 });
}

}  // namespace korvane::lib
