// Starting and stopping a run.
#include "automation/executor/executor.hpp"
#include "automation/guide/guide.hpp"
#include "lib/automation_runner.hpp"
#include "lib/cancel_flag.hpp"
#include "lib/commands/commands.hpp"
#include "support/json_text.hpp"
#include "support/logging.hpp"

namespace korvane::lib {

void register_automation_commands(Dispatcher& dispatcher) {
  dispatcher.add_task(
      "run_automation", {{"json", ArgType::Text}, {"selectedCharities", ArgType::OptionalUIntList}},
      [](Args args, const CommandContext& context, Responder respond) {
        auto guide = guide::read_guide(args.text("json"));
        if (!guide) return respond(fail("Invalid guide JSON: " + guide.error()));
        auto selection = args.uint_list("selectedCharities");
        // A position that names no charity never reaches the target.
        if (auto problem = executor::check_selection(*guide, selection)) {
          return respond(fail(*problem));
        }
        if (automation_runner().running()) return respond(fail(kRunInProgress));

        CANCEL_FLAG.store(false);
        auto events = context.events;
        auto& platform = context.platform;
        auto started = automation_runner().start(
            [guide = std::move(*guide), selection = std::move(selection), events, &platform] {
              auto result = executor::execute_guide(guide, selection, CANCEL_FLAG, events, platform);
              return executor::to_json(result);
            },
            respond);
        if (!started) respond(fail(started.error()));
      });

  dispatcher.add("stop_automation", {}, [](const Args&, const CommandContext&) -> Answer {
    CANCEL_FLAG.store(true);
    log::info(log::kLib, "Automation stop requested");
    return json::null();
  });
}

}  // namespace korvane::lib
