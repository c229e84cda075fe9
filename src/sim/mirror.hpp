#pragma once
// Mirror mode: a target derived from a guide, so that any guide can be played against a
// simulated application that shows exactly the screens it expects.
//
// One screen per guide screen, in guide order over all charities, headed by its screenName and
// holding what its actions need: a text field per Type action (labelled by fieldLabel; date
// fields reformat "01152025" to "01/15/2025", money fields "1250" to "1,250.00"), a pop-up per
// Select action whose menu holds the wanted option among others (a "State" pop-up lists the 51
// state names), a check box per Check/Uncheck action (a box to clear starts ticked), a radio
// button per Radio action plus one that is not wanted, the buttons its clicks name and
// "Continue", "Done" and "Back". Every button but "Back" leads to the next screen; the last one
// leads to "Your charities and donations". Screens with check boxes also show the heading
// "Select all that apply.", and the window shows the banner "2025 TAXES".
//
// Faults are added by screen position, counted from 0 over the whole guide (charity by charity).
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "automation/guide/guide.hpp"
#include "sim/definitions.hpp"

namespace korvane::sim {

struct MirrorOptions {
  // The navigation buttons of screen N ignore their first K presses (stuck on that screen).
  std::map<std::size_t, int> stuck_buttons;
  // Screen N moves on by itself this long after it appears (a race).
  std::map<std::size_t, Duration> races;
  // The application is busy while screen N shows: from `after` after it appears, for `length`.
  std::map<std::size_t, BusySpell> busy_screens;
  // The application quits this long after screen N appears.
  std::map<std::size_t, Duration> quit_screens;
  // An "Enter the average trading price" screen is shown before screen N.
  std::set<std::size_t> interstitials_before;
  // Screen N never appears (an optional screen that is absent).
  std::set<std::size_t> dropped;
  // The pop-ups of screen N lack the wanted option.
  std::set<std::size_t> missing_options;
  // The text fields of screen N refuse their first K pastes.
  std::map<std::size_t, int> refused_pastes;
  // Every screen also shows this many elements of web content after its own (web_content.hpp),
  // for trees as large as real pages give.
  std::size_t filler_elements = 0;
  // Passed through to the target.
  bool frontmost = false;
  Duration transition_delay = std::chrono::milliseconds(500);
  bool blank_while_loading = true;
  std::optional<Duration> quit_after;
  std::int32_t pid = 0;
};

TargetDef mirror_target(const guide::Guide& guide, const MirrorOptions& options = {});

}  // namespace korvane::sim
