#pragma once
// The automation engine: plays the selected charities of a guide against the target on the
// calling (worker) thread and sums the run up in one result record.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/executor/charity_loop.hpp"
#include "automation/executor/recognition.hpp"
#include "automation/executor/records.hpp"
#include "automation/guide/guide.hpp"
#include "platform/platform.hpp"
#include "support/event_sink.hpp"

namespace korvane::driver {
class MacOSDriver;
}

namespace korvane::executor {

// Why `selection` cannot be run against `guide`: the first position that names no charity, as
// "Selected charity {} is not in the guide (it has {} charities)", or that comes a second
// time, as "Selected charity {} appears more than once in the selection"; nothing when it is
// fine. An absent selection means every charity and is always fine.
std::optional<std::string> check_selection(
    const guide::Guide& guide, const std::optional<std::vector<std::uint64_t>>& selection);

// Told of each charity as soon as it counts as entered, on the run's thread.
using CharityEnteredHook = std::function<void(const CharityEntered&)>;

// Runs the whole guide (or the selected charities, in the order given) on a new driver made on
// `platform`. Never fails: every failure is described in the result. A selection that
// check_selection refuses is refused before the target is touched. `on_entered`, when given,
// learns of each charity entered the moment it is, so that a run cut short by a crash still
// leaves what it knew.
ExecutionResult execute_guide(const guide::Guide& guide,
                              const std::optional<std::vector<std::uint64_t>>& selection,
                              const std::atomic<bool>& cancel, std::shared_ptr<EventSink> app,
                              platform::Platform& platform,
                              const CharityEnteredHook& on_entered = {});

// Leaves a failure bundle under "debug-bundles" beside the executable, in a directory named by
// the epoch seconds, and answers its path; nothing when it could not be made. Best effort.
std::optional<std::string> capture_failure_bundle(driver::MacOSDriver& driver,
                                                  const std::string& error,
                                                  const std::string& context);

}  // namespace korvane::executor
