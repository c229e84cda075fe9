#pragma once
// The script injected at the start of every document: it defines the page's global object
// `window.korvane` on top of the web view's message handler named kBridgeHandlerName.
#include <string_view>

namespace korvane::shell {

inline constexpr std::string_view kBridgeHandlerName = "korvaneBridge";

std::string_view bridge_script();

}  // namespace korvane::shell
