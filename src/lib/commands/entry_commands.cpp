// What runs entered: the marks of entered charities, and the record of a run's entries.
#include "automation/guide/guide.hpp"
#include "lib/commands/commands.hpp"
#include "lib/entry_marks.hpp"
#include "lib/entry_record_csv.hpp"
#include "support/json_text.hpp"

namespace korvane::lib {

void register_entry_commands(Dispatcher& dispatcher) {
  // The guide's charities that a run entered, with when: [{"guideIndex":0,...}].
  dispatcher.add("read_entry_marks", {{"json", ArgType::Text}},
                 [](const Args& args, const CommandContext& context) -> Answer {
                   auto guide = guide::read_guide(args.text("json"));
                   if (!guide) return fail("Invalid guide JSON: " + guide.error());
                   auto marks = EntryMarks::of(context.platform.paths);
                   if (!marks) return fail(marks.error());
                   auto read = marks->read(*guide);
                   if (!read) return fail(read.error());
                   return to_json(*read);
                 });

  // Forgets the marks of the charities at `selectedCharities`, or of every charity of the
  // guide; answers how many were forgotten.
  dispatcher.add("forget_entry_marks",
                 {{"json", ArgType::Text}, {"selectedCharities", ArgType::OptionalUIntList}},
                 [](const Args& args, const CommandContext& context) -> Answer {
                   auto guide = guide::read_guide(args.text("json"));
                   if (!guide) return fail("Invalid guide JSON: " + guide.error());
                   auto marks = EntryMarks::of(context.platform.paths);
                   if (!marks) return fail(marks.error());
                   auto forgotten = marks->forget(*guide, args.uint_list("selectedCharities"));
                   if (!forgotten) return fail(forgotten.error());
                   return std::to_string(*forgotten);
                 });

  // Writes the record of a run (its answer, as run_automation gave it) as CSV to `destPath`.
  dispatcher.add("save_entry_record", {{"resultJson", ArgType::Text}, {"destPath", ArgType::Text}},
                 [](const Args& args, const CommandContext&) -> Answer {
                   auto saved = save_entry_record(args.text("resultJson"), args.text("destPath"));
                   if (!saved) return fail(saved.error());
                   return json::quote(*saved);
                 });
}

}  // namespace korvane::lib
