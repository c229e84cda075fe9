#include "lib/commands/commands.hpp"
#include "support/file_io.hpp"
#include "support/json_text.hpp"
#include "support/utf8.hpp"

namespace korvane::lib {
namespace {

// A guide is a few kilobytes; this leaves room for any real one while keeping a mistaken pick
// (a disk image, a video) from filling memory on the window's main loop.
constexpr std::size_t kMaxReadBytes = 16 * 1024 * 1024;

}  // namespace

void register_file_commands(Dispatcher& dispatcher) {
  dispatcher.add("read_file", {{"path", ArgType::Text}},
                 [](const Args& args, const CommandContext&) -> Answer {
                   auto content = files::read_all(args.text("path"), kMaxReadBytes);
                   if (!content) return fail("Cannot read file: " + content.error());
                   if (!utf8::is_valid(*content)) {
                     return fail("Cannot read file: stream did not contain valid UTF-8");
                   }
                   return json::quote(*content);
                 });
}

}  // namespace korvane::lib
