#include "lib/automation_runner.hpp"

#include <exception>

namespace korvane::lib {

AutomationRunner::~AutomationRunner() { join(); }

Result<> AutomationRunner::start(Job job, Done done) {
  std::lock_guard lock(mutex_);
  if (running_.exchange(true)) return fail(kRunInProgress);
  if (worker_.joinable()) worker_.join();  // the previous run has ended; reap its thread
  worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
    Result<std::string> answer;
    try {
      answer = job();
    } catch (const std::exception& e) {
      answer = fail(std::string("Automation thread failed: ") + e.what());
    } catch (...) {
      answer = fail("Automation thread failed: unknown fault");
    }
    running_.store(false);
    done(std::move(answer));
  });
  return {};
}

void AutomationRunner::join() {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    finished = std::move(worker_);
  }
  if (finished.joinable()) finished.join();
}

AutomationRunner& automation_runner() {
  static AutomationRunner runner;
  return runner;
}

}  // namespace korvane::lib
