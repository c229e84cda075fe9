/*
 * Turns the command line into Options, then into the target and plan to be played. parse_options
 * checks the form of the values and that there is one source of screens, without opening a file;
 * load_rehearsal takes its result, reads the guide or scenario, and adds the scenario's own busy
 * spells and quit to the plan. Both stop at the first error and return its text, so a caller gets
 * either a complete result or none.
 */
#include "options.hpp"

#include <fmt/format.h>

#include "automation/guide/guide.hpp"
#include "sim/mirror.hpp"
#include "sim/option_values.hpp"
#include "sim/scenario.hpp"
#include "support/file_io.hpp"

namespace korvane::rehearsal {

const char* const kUsage =
    "usage: TurboTaxRehearsal (--mirror GUIDE.json | --scenario FILE) [options]\n"
    "  --record FILE            write the record of what was entered here (JSON) when the\n"
    "                           program ends, and on SIGUSR1\n"
    "  --ready FILE             once the first page shows, write the program's pid here\n"
    "  --frame X,Y,WIDTH,HEIGHT where the window lies (top-left screen coordinates)\n"
    "screen positions N count from 0 over the whole guide; SECONDS and AFTER in seconds:\n"
    "  --page-busy N:AFTER:SECONDS  AFTER seconds after screen N shows, the page's script\n"
    "                           holds its thread for SECONDS\n"
    "  --app-busy N:AFTER:SECONDS   ... the application's main thread sleeps for SECONDS\n"
    "  --page-busy-at AFTER:SECONDS, --app-busy-at AFTER:SECONDS\n"
    "                           the same, AFTER seconds after the program starts\n"
    "  --quit-screen N:AFTER    quit AFTER seconds after screen N shows\n"
    "  --quit-after SECONDS     quit SECONDS after the program starts\n"
    "each busy option may be given more than once\n";

namespace {

// The screen's position is split off first and the rest is read as an ordinary spell: `2:1.5:3`
// gives screen 2 and the spell `1.5:3`, busy for 3 seconds from 1.5 seconds after that screen
// shows.
Result<ScreenSpell> parse_screen_spell(const std::string& text) {
  auto pair = sim::split_pair(text);
  if (!pair) return fail(pair.error());
  auto spell = sim::parse_spell(pair->second);
  if (!spell) return fail(spell.error());
  return ScreenSpell{pair->first, *spell};
}

}  // namespace

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each option takes a value, so this test comes before the name is looked at: a lone last
    // word, even an unknown one, is reported as needing a value. The next word is taken as the
    // value whatever it looks like.
    if (i + 1 >= args.size()) return fail(fmt::format("{} needs a value", a));
    const std::string& v = args[++i];
    Result<> r;
    if (a == "--mirror") {
      o.mirror = v;
    } else if (a == "--scenario") {
      o.scenario = v;
    } else if (a == "--record") {
      o.record = v;
    } else if (a == "--ready") {
      o.ready = v;
    } else if (a == "--frame") {
      auto frame = sim::parse_frame(v);
      if (!frame) return fail(frame.error());
      o.frame = *frame;
    } else if (a == "--page-busy" || a == "--app-busy") {
      auto spell = parse_screen_spell(v);
      if (!spell) return fail(fmt::format("{}: {}", a, spell.error()));
      (a == "--page-busy" ? o.plan.page_busy : o.plan.app_busy).push_back(*spell);
    } else if (a == "--page-busy-at" || a == "--app-busy-at") {
      auto spell = sim::parse_spell(v);
      if (!spell) return fail(fmt::format("{}: {}", a, spell.error()));
      (a == "--page-busy-at" ? o.plan.page_busy_at : o.plan.app_busy_at).push_back(*spell);
    } else if (a == "--quit-screen") {
      auto pair = sim::split_pair(v);
      if (!pair) return fail(fmt::format("{}: {}", a, pair.error()));
      auto after = sim::parse_seconds(pair->second);
      if (!after) return fail(fmt::format("{}: {}", a, after.error()));
      // A repeated option of this kind replaces the earlier one, while the busy options add to
      // their lists.
      o.plan.quit_screen = ScreenQuit{pair->first, sim::seconds(*after)};
    } else if (a == "--quit-after") {
      auto after = sim::parse_seconds(v);
      if (!after) return fail(fmt::format("{}: {}", a, after.error()));
      o.plan.quit_after = sim::seconds(*after);
    } else {
      return fail(fmt::format("unknown option {}", a));
    }
  }
  // The two sides are equal when both are missing or both are given, and either case is refused. A
  // source given as an empty text counts as missing.
  if (o.mirror.empty() == o.scenario.empty()) return fail("give exactly one of --mirror and --scenario");
  return o;
}

Result<Rehearsal> load_rehearsal(const Options& options) {
  Rehearsal r;
  r.plan = options.plan;
  if (!options.mirror.empty()) {
    auto text = files::read_all(options.mirror);
    if (!text) return fail(fmt::format("cannot read {}: {}", options.mirror, text.error()));
    auto guide = guide::read_guide(*text);
    if (!guide) return fail(fmt::format("{}: {}", options.mirror, guide.error()));
    r.target = sim::mirror_target(*guide);
  } else {
    auto desktop = sim::load_scenario(options.scenario);
    if (!desktop) return fail(desktop.error());
    if (desktop->targets.empty()) return fail(fmt::format("{}: the scenario has no target", options.scenario));
    // Only the scenario's first target is played. The front may be moved out because the loaded
    // desktop is dropped right after.
    r.target = std::move(desktop->targets.front());
  }
  if (r.target.screens.empty()) return fail("there is no screen to show");
  // A busy spell of the model is one of the whole application: nothing answers meanwhile.
  for (const auto& spell : r.target.busy) r.plan.app_busy_at.push_back(spell);
  // The index here is the same count from 0 as N on the command line. These spells join those
  // given there and replace none.
  for (std::size_t i = 0; i < r.target.screens.size(); ++i)
    if (const auto& busy = r.target.screens[i].busy) r.plan.app_busy.push_back({i, *busy});
  // The command line's time wins over the scenario's. Only `--quit-after` does this: with
  // `--quit-screen` alone the scenario's quit is still taken, and the plan holds both.
  if (!r.plan.quit_after && r.target.quit_after) r.plan.quit_after = r.target.quit_after;
  return r;
}

}  // namespace korvane::rehearsal
