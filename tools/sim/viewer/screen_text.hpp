#pragma once
// The viewer's words: its window title and status line for what the feed says.
#include <filesystem>
#include <string>

#include "screen_feed.hpp"

namespace korvane::sim::viewer {

inline constexpr const char* kWindowTitle = "Simulated tax program";

// "Simulated tax program — <heading>", or the bare name when no screen shows.
std::string window_title(const FeedState& state);
// One line: what the target is doing (screen i of n, loading, quit, ended) and whether it is in
// front, i.e. whether clicks and keystrokes reach it.
std::string status_line(const FeedState& state, const std::filesystem::path& desktop);

}  // namespace korvane::sim::viewer
