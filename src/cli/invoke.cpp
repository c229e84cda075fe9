#include "cli/invoke.hpp"

#include <cstdio>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "lib/commands/commands.hpp"

namespace korvane::cli {
namespace {

// Prints whole lines to standard output, one writer at a time, so that event lines from the
// worker and the final answer never interleave.
class LinePrinter {
 public:
  void print(const std::string& line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class PrintingEventSink final : public EventSink {
 public:
  explicit PrintingEventSink(LinePrinter& out) : out_(out) {}
  void emit(const std::string& event, const std::string& payload_json) override {
    out_.print(event + " " + payload_json);
  }

 private:
  LinePrinter& out_;
};

}  // namespace

int invoke(platform::Platform& platform, int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: korvane invoke COMMAND [ARGS_JSON]\n", stderr);
    return 2;
  }
  const std::string command = argv[2];
  const std::string args = argc == 4 ? argv[3] : "{}";

  LinePrinter out;
  lib::Dispatcher dispatcher({platform, std::make_shared<PrintingEventSink>(out)});
  lib::register_commands(dispatcher);

  std::promise<lib::Answer> answer;
  auto outcome = dispatcher.dispatch(command, args, [&answer](lib::Answer a) {
    answer.set_value(std::move(a));
  });
  if (!outcome.handled()) {
    out.print(outcome.message);
    return 2;
  }
  lib::Answer result = answer.get_future().get();
  if (!result) {
    out.print(result.error());
    return 1;
  }
  out.print(*result);
  return 0;
}

}  // namespace korvane::cli
