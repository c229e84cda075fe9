#include "shell/url_policy.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "shell/app_config.hpp"

namespace korvane::shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool is_own_page(std::string_view url) {
  // Scheme and host compare without case; the origin must end at the authority, so that
  // "app://korvane.example/" or "app://korvane@evil/" are not taken for it.
  if (url.size() < kPageOrigin.size()) return false;
  if (lower(url.substr(0, kPageOrigin.size())) != kPageOrigin) return false;
  const std::string_view rest = url.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string page_url(std::string_view path) {
  std::string url(kPageOrigin);
  url += '/';
  url += path;
  return url;
}

bool is_openable_url(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string scheme = lower(url.substr(0, colon));
  static constexpr std::array<std::string_view, 4> kAllowed = {"http", "https", "mailto", "tel"};
  if (std::find(kAllowed.begin(), kAllowed.end(), scheme) == kAllowed.end()) return false;
  // Web addresses must name a host; "http:foo" is not one.
  if (scheme == "http" || scheme == "https") {
    const std::string_view rest = url.substr(colon + 1);
    return rest.size() > 2 && rest.substr(0, 2) == "//";
  }
  return url.size() > colon + 1;
}

}  // namespace korvane::shell
