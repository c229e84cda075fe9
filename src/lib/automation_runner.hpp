#pragma once
// Owns the one worker thread that plays a guide against the target. Only one run at a time:
// a second run would drive the same window from two threads.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/result.hpp"

namespace korvane::lib {

class AutomationRunner {
 public:
  using Job = std::function<std::string()>;                 // the run; answers a JSON text
  using Done = std::function<void(Result<std::string>)>;    // called once, on the worker

  ~AutomationRunner();

  // Starts `job` on the worker and calls `done` with its answer when it ends; an exception that
  // escapes the job becomes "Automation thread failed: {}". Fails when a run is going on.
  Result<> start(Job job, Done done);
  bool running() const { return running_.load(); }
  // Waits for a run that is going on to end.
  void join();

 private:
  std::mutex mutex_;
  std::thread worker_;
  std::atomic<bool> running_{false};
};

// The application's runner, shared by every front end.
AutomationRunner& automation_runner();

inline constexpr const char* kRunInProgress = "An automation run is already in progress";

}  // namespace korvane::lib
