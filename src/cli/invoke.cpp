#include "cli/invoke.hpp"

#include <unistd.h>

#include <cstdio>
#include <future>
#include <mutex>

#include <fmt/format.h>

#include "lib/commands/commands.hpp"
#include "lib/stop_signals.hpp"
#include "support/file_io.hpp"
#include "support/quoted_text.hpp"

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

// A guide is kilobytes; the cap only keeps a wrong file from filling the memory.
constexpr std::size_t kMaxArgumentsBytes = 16 * 1024 * 1024;

// ARGS_JSON as given, or read from standard input ("-") or a file ("@FILE"): a whole guide does
// not fit in one command-line argument.
Result<std::string> arguments_text(const std::string& given) {
  if (given == "-") {
    auto text = files::read_up_to(STDIN_FILENO, kMaxArgumentsBytes, "the input");
    if (!text) return fail("Cannot read ARGS_JSON from standard input: " + text.error());
    return text;
  }
  if (given.starts_with('@')) {
    const std::string file = given.substr(1);
    auto text = files::read_all(file, kMaxArgumentsBytes);
    if (!text) {
      return fail(fmt::format("Cannot read ARGS_JSON from {}: {}", text::quoted(file), text.error()));
    }
    return text;
  }
  return given;
}

}  // namespace

int invoke(platform::Platform& platform, int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fputs("usage: korvane invoke COMMAND [ARGS_JSON]\n", stderr);
    return 2;
  }
  const std::string command = argv[2];
  LinePrinter out;
  auto args = arguments_text(argc == 4 ? argv[3] : "{}");
  if (!args) {
    out.print(args.error());
    return 2;
  }
  // A run stops at SIGINT or SIGTERM and still prints its answer.
  lib::handle_interrupts();
  lib::Dispatcher dispatcher({platform, std::make_shared<PrintingEventSink>(out)});
  lib::register_commands(dispatcher);

  std::promise<lib::Answer> answer;
  auto outcome = dispatcher.dispatch(command, *args, [&answer](lib::Answer a) {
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
