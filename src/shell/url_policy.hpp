#pragma once
// Which addresses belong to the application's own page, and which the system may open for it.
#include <string>
#include <string_view>

namespace korvane::shell {

// True for addresses of the page's own origin (app://korvane/...), whatever the path.
bool is_own_page(std::string_view url);
// The address of a page file, e.g. "app://korvane/index.html".
std::string page_url(std::string_view path);
// True when the URL opener may hand `url` to the system: the schemes http, https, mailto and
// tel only, compared without regard to case.
bool is_openable_url(std::string_view url);

}  // namespace korvane::shell
