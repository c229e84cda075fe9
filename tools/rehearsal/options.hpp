#pragma once
// The rehearsal's command line and what it is to play: the screens (a guide's mirror or a
// scenario file's first target) and when the page or the whole application is busy or quits.
//
//   TurboTaxRehearsal (--mirror GUIDE.json | --scenario FILE) [--record FILE] [--ready FILE]
//       [--frame X,Y,WIDTH,HEIGHT] [--page-busy N:AFTER:SECONDS]... [--app-busy N:AFTER:SECONDS]...
//       [--page-busy-at AFTER:SECONDS]... [--app-busy-at AFTER:SECONDS]...
//       [--quit-screen N:AFTER] [--quit-after SECONDS]
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/ax_types.hpp"
#include "sim/definitions.hpp"
#include "support/result.hpp"

namespace korvane::rehearsal {

using sim::BusySpell;
using sim::Duration;

// A spell that belongs to a screen: `after` counts from each time screen `screen` shows.
struct ScreenSpell {
  std::size_t screen = 0;
  BusySpell spell;
};

struct ScreenQuit {
  std::size_t screen = 0;
  Duration after{0};
};

// Screen positions count from 0 over the target's screens (a guide's, charity by charity).
struct Plan {
  std::vector<ScreenSpell> page_busy;  // the page's script holds its thread
  std::vector<ScreenSpell> app_busy;   // the application's main thread sleeps
  std::vector<BusySpell> page_busy_at;  // from the program's start
  std::vector<BusySpell> app_busy_at;
  std::optional<ScreenQuit> quit_screen;
  std::optional<Duration> quit_after;
};

struct Options {
  std::string mirror;
  std::string scenario;
  std::string record;
  std::string ready;
  std::optional<platform::Rect> frame;
  Plan plan;
};

extern const char* const kUsage;

Result<Options> parse_options(const std::vector<std::string>& args);

struct Rehearsal {
  sim::TargetDef target;
  Plan plan;
};

// The screens to show, and the plan with what the scenario itself makes the application do:
// its busy spells (the whole application's) and its quit, unless the command line names one.
Result<Rehearsal> load_rehearsal(const Options& options);

}  // namespace korvane::rehearsal
