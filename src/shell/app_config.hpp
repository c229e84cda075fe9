#pragma once
// The application's fixed configuration: what the window is and what the page is told.
#include <string_view>

namespace korvane::shell {

inline constexpr std::string_view kProductName = "Givora Korvane";
inline constexpr std::string_view kVersion = "1.3.28";
inline constexpr std::string_view kAppIdentifier = "app.givora.korvane";

inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Givora Korvane";
inline constexpr int kWindowWidth = 480;
inline constexpr int kWindowHeight = 720;

// The page is served from its own scheme and host so that relative and root-relative links
// resolve among the page's files.
inline constexpr std::string_view kPageScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://korvane";
inline constexpr std::string_view kStartPage = "index.html";

// The log target of the shell's own records and of wxWidgets' records.
inline constexpr std::string_view kShellLogTarget = "korvane_shell";
inline constexpr std::string_view kWxLogTarget = "wx";

}  // namespace korvane::shell
