// Starting and stopping a run.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "automation/executor/executor.hpp"
#include "automation/guide/guide.hpp"
#include "lib/automation_runner.hpp"
#include "lib/cancel_flag.hpp"
#include "lib/commands/commands.hpp"
#include "lib/entry_marks.hpp"
#include "lib/run_lock.hpp"
#include "lib/stop_signals.hpp"
#include "support/json_text.hpp"
#include "support/logging.hpp"

namespace korvane::lib {
namespace {

// A run of another process (the window, or a headless run from another shell) is asked to stop
// by a signal that its front end turns into its own stop flag. Answers whether one was asked.
bool ask_other_run_to_stop(platform::Paths& paths) {
  auto holder = RunLock::holder(paths);
  if (!holder) {
    log::warn(log::kLib, "Cannot look for a run in another process: {}", holder.error());
    return false;
  }
  if (!*holder) return false;
  const pid_t pid = **holder;
  if (::kill(pid, kStopRequestSignal) != 0) {
    log::warn(log::kLib, "Cannot ask process {} to stop its automation run: {}", pid,
              std::strerror(errno));
    return false;
  }
  log::info(log::kLib, "Asked process {} to stop its automation run", pid);
  return true;
}

// Each charity is marked as soon as the run has entered it, so that neither front end, nor the
// next start, offers it again unasked, even after a crash. A mark that cannot be kept does not
// stop the run.
void keep_entry_mark(platform::Paths& paths, const guide::Guide& guide,
                     const executor::CharityEntered& entered) {
  auto marks = EntryMarks::of(paths);
  auto kept = marks ? marks->mark(guide, {entered}) : Result<>(fail(marks.error()));
  if (!kept) log::error(log::kLib, "{}", kept.error());
}

}  // namespace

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
        // Cleared before the lock is taken: from then on another process may find this run and
        // ask it to stop, and that request must stand.
        CANCEL_FLAG.store(false);
        // Taken before anything drives the target, held until the run ends.
        auto lock = RunLock::take(context.platform.paths);
        if (!lock) return respond(fail(lock.error()));

        auto events = context.events;
        auto& platform = context.platform;
        auto held = std::make_shared<RunLock>(std::move(*lock));
        auto started = automation_runner().start(
            [guide = std::move(*guide), selection = std::move(selection), events, &platform, held] {
              // Let go as the run ends, before its answer, even when the run throws.
              RunLock run_lock = std::move(*held);
              auto result = executor::execute_guide(
                  guide, selection, CANCEL_FLAG, events, platform,
                  [&](const executor::CharityEntered& entered) {
                    keep_entry_mark(platform.paths, guide, entered);
                  });
              return executor::to_json(result);
            },
            respond);
        if (!started) respond(fail(started.error()));
      });

  // Answers true when a run was asked to stop (this process's own, or another's), false when
  // none was found; the flag is set either way, as the page's Stop has always done.
  dispatcher.add("stop_automation", {}, [](const Args&, const CommandContext& context) -> Answer {
    CANCEL_FLAG.store(true);
    log::info(log::kLib, "Automation stop requested");
    const bool own_run = automation_runner().running();
    const bool other_run = ask_other_run_to_stop(context.platform.paths);
    return json::boolean(own_run || other_run);
  });
}

}  // namespace korvane::lib
