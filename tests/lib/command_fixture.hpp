#pragma once
// A dispatcher with every command, on the in-process simulated desktop.
#include <future>
#include <string>

#include "lib/commands/commands.hpp"
#include "sim/sim.hpp"

namespace korvane::testing {

struct RecordingSink final : EventSink {
  std::vector<std::pair<std::string, std::string>> events;
  void emit(const std::string& e, const std::string& p) override { events.emplace_back(e, p); }
};

struct Call {
  lib::DispatchOutcome outcome;
  std::optional<lib::Answer> answer;
};

class CommandFixture {
 public:
  explicit CommandFixture(sim::TargetDef target = sim::TargetBuilder().screen("Start").build())
      : desktop(std::move(target)),
        sink(std::make_shared<RecordingSink>()),
        dispatcher({desktop.platform(), sink}) {
    lib::register_commands(dispatcher);
  }
  explicit CommandFixture(sim::DesktopDef def)
      : desktop(std::move(def)),
        sink(std::make_shared<RecordingSink>()),
        dispatcher({desktop.platform(), sink}) {
    lib::register_commands(dispatcher);
  }

  // Dispatches and waits for the answer (task commands answer from their worker).
  Call call(const std::string& name, const std::string& args = "{}") {
    std::promise<lib::Answer> promise;
    auto future = promise.get_future();
    Call c;
    c.outcome = dispatcher.dispatch(name, args, [&promise](lib::Answer a) {
      promise.set_value(std::move(a));
    });
    if (c.outcome.handled()) c.answer = future.get();
    return c;
  }

  sim::Desktop desktop;
  std::shared_ptr<RecordingSink> sink;
  lib::Dispatcher dispatcher;
};

}  // namespace korvane::testing
