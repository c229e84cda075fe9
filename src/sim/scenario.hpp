#pragma once
// Scenario files: a whole simulated desktop in JSON (the format is in docs/simulated-desktop.md).
//
//   {"trusted": true, "targets": [{"pid": 4312, "frontmost": true, "screens": [
//      {"heading": "Tell us about the charity", "elements": [
//         {"textField": "Name of charity"}, {"popup": "State", "options": ["Oregon"]},
//         {"button": "Continue"}]}]}]}
//
// A target may instead mirror a guide: {"mirror": {"guide": "sample-guide.json",
// "stuckButtons": {"2": 1}, "races": {"4": 0.5}, "interstitialsBefore": [7], "dropped": [9]}}.
// Errors name what is wrong and where ("targets[0].screens[1].elements[2]: unknown key 'colour'").
#include <filesystem>
#include <string_view>

#include "sim/definitions.hpp"
#include "support/result.hpp"

namespace korvane::sim {

// Reads scenario text. Guide files named by a mirror are read relative to `base_directory`.
Result<DesktopDef> read_scenario(std::string_view json,
                                 const std::filesystem::path& base_directory = {});
// Reads a scenario file (guides relative to the file's directory).
Result<DesktopDef> load_scenario(const std::filesystem::path& path);

}  // namespace korvane::sim
