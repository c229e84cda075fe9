// korvane-sim-pasteboard: the simulated desktop's pasteboard for a person or a test script, which
// the stand-in pbcopy and pbpaste cannot show whole: items with several types, rich text,
// images, files' URLs. (A user copies those in applications; nothing on a real Mac's command line
// does.)
//
//   korvane-sim-pasteboard show               one line per type: ITEM TYPE BYTES SHA-256
//   korvane-sim-pasteboard set TYPE=FILE... [--item TYPE=FILE...]...
//                                             replaces the contents, as a copy does; --item starts
//                                             the next item
//   korvane-sim-pasteboard clear              empties it
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sim_client/desktop_dir.hpp"
#include "support/file_io.hpp"
#include "support/sha256.hpp"

namespace {

using namespace korvane;

int usage() {
  std::fprintf(stderr,
               "usage: korvane-sim-pasteboard show | clear | set TYPE=FILE... [--item TYPE=FILE...]...\n");
  return 2;
}

int replace(const std::filesystem::path& dir, const platform::PasteboardContents& contents) {
  if (auto written = sim_client::replace_pasteboard(dir, contents); !written) {
    std::fprintf(stderr, "korvane-sim-pasteboard: %s\n", written.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  auto dir = sim_client::open_desktop();
  if (!dir) {
    std::fprintf(stderr, "korvane-sim-pasteboard: %s\n", dir.error().c_str());
    return 1;
  }
  const std::string command = argv[1];
  if (command == "show" && argc == 2) {
    const auto state = sim_client::read_pasteboard_state(*dir);
    for (std::size_t i = 0; i < state.contents.items.size(); ++i) {
      for (const auto& t : state.contents.items[i].types) {
        std::printf("%zu %s %zu %s\n", i + 1, t.type.c_str(), t.data.size(),
                    digest::hex(digest::sha256(t.data)).c_str());
      }
    }
    return 0;
  }
  if (command == "clear" && argc == 2) return replace(*dir, {});
  if (command != "set" || argc < 3) return usage();
  platform::PasteboardContents contents;
  contents.items.emplace_back();
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--item") {
      contents.items.emplace_back();
      continue;
    }
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return usage();
    auto data = files::read_all(arg.substr(eq + 1));
    if (!data) {
      std::fprintf(stderr, "korvane-sim-pasteboard: %s: %s\n", arg.substr(eq + 1).c_str(),
                   data.error().c_str());
      return 1;
    }
    contents.items.back().types.push_back({arg.substr(0, eq), std::move(*data)});
  }
  return replace(*dir, contents);
}
