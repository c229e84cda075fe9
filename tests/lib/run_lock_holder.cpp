// Another front end for the run lock tests, in a process of its own:
//   run_lock_holder RUNTIME_DIR
// handles stop requests as the real front ends do, takes the run lock of RUNTIME_DIR and keeps it
// until its standard input closes (or 30 s pass). On standard output it writes 'L' once it holds
// the lock or 'E' when it could not take it, then 'S' when a stop request reached it.
#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "lib/cancel_flag.hpp"
#include "lib/run_lock.hpp"
#include "lib/stop_signals.hpp"

namespace {

class RuntimeDir final : public korvane::platform::Paths {
 public:
  explicit RuntimeDir(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::optional<std::filesystem::path> executable_path() override { return std::nullopt; }
  std::optional<std::filesystem::path> runtime_directory() override { return dir_; }

 private:
  std::filesystem::path dir_;
};

void report(const char* what) { (void)!::write(STDOUT_FILENO, what, 1); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  using namespace korvane;
  lib::handle_stop_requests();
  RuntimeDir paths(argv[1]);
  auto lock = lib::RunLock::take(paths);
  report(lock ? "L" : "E");
  bool stop_reported = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!stop_reported && lib::CANCEL_FLAG.load()) {
      report("S");
      stop_reported = true;
    }
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 10) > 0) break;  // closed by the test
  }
  return 0;
}
