// korvane-rehearsal-page (--mirror GUIDE.json | --scenario FILE): prints the page the rehearsal
// shows for it. The rehearsal's other options are taken and ignored.
#include <cstdio>
#include <string>
#include <vector>

#include "options.hpp"
#include "sim/page_html.hpp"

int main(int argc, char** argv) {
  using namespace korvane::rehearsal;
  auto options = parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) {
    std::fprintf(stderr, "korvane-rehearsal-page: %s\n", options.error().c_str());
    return 2;
  }
  auto rehearsal = load_rehearsal(*options);
  if (!rehearsal) {
    std::fprintf(stderr, "korvane-rehearsal-page: %s\n", rehearsal.error().c_str());
    return 2;
  }
  const std::string html = korvane::sim::page_html(rehearsal->target);
  std::fwrite(html.data(), 1, html.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
