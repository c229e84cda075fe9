// korvane-rehearsal-page: the rehearsal's page and record without a window, for the page tests
// and for a person.
//
//   korvane-rehearsal-page (--mirror GUIDE.json | --scenario FILE)
//       prints the page the rehearsal shows (its other options are taken and ignored)
//   korvane-rehearsal-page --record-from-messages
//       reads the page's messages, one JSON text a line, and prints the record they make
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "options.hpp"
#include "page_record.hpp"
#include "sim/page_html.hpp"

namespace {

int print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int record_from_messages() {
  using namespace korvane::rehearsal;
  const auto start = Clock::now();
  PageRecord record(static_cast<std::int32_t>(::getpid()), start);
  std::string line;
  for (int n = 1; std::getline(std::cin, line); ++n) {
    if (line.empty()) continue;
    if (auto taken = record.take(line, start); !taken) {
      std::fprintf(stderr, "korvane-rehearsal-page: line %d: %s\n", n, taken.error().c_str());
      return 1;
    }
  }
  return print(record.json(start) + "\n");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvane::rehearsal;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--record-from-messages") return record_from_messages();
  auto options = parse_options(args);
  if (!options) {
    std::fprintf(stderr, "korvane-rehearsal-page: %s\n", options.error().c_str());
    return 2;
  }
  auto rehearsal = load_rehearsal(*options);
  if (!rehearsal) {
    std::fprintf(stderr, "korvane-rehearsal-page: %s\n", rehearsal.error().c_str());
    return 2;
  }
  return print(korvane::sim::page_html(rehearsal->target));
}
