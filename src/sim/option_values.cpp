#include "sim/option_values.hpp"

#include <charconv>
#include <cmath>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

namespace korvane::sim {

Result<double> parse_seconds(const std::string& text) {
  double value = 0;
  // fast_float: Apple's C++ library has no floating-point from_chars.
  auto [end, ec] = fast_float::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0) {
    return fail(fmt::format("not a number of seconds: {}", text));
  }
  return value;
}

Result<std::size_t> parse_index(const std::string& text) {
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return fail(fmt::format("not a screen position: {}", text));
  }
  return value;
}

Duration seconds(double s) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

Result<platform::Rect> parse_frame(const std::string& text) {
  double n[4] = {};
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', start) : text.size();
    if (comma == std::string::npos) break;
    auto [end, ec] = fast_float::from_chars(text.data() + start, text.data() + comma, n[i]);
    if (ec != std::errc() || end != text.data() + comma || !std::isfinite(n[i]) ||
        (i >= 2 && n[i] < 0)) {
      break;
    }
    if (i == 3) return platform::Rect{{n[0], n[1]}, {n[2], n[3]}};
    start = comma + 1;
  }
  return fail(fmt::format("expected X,Y,WIDTH,HEIGHT, got {}", text));
}

Result<std::pair<std::size_t, std::string>> split_pair(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return fail(fmt::format("expected N:VALUE, got {}", text));
  auto n = parse_index(text.substr(0, colon));
  if (!n) return fail(n.error());
  return std::make_pair(*n, text.substr(colon + 1));
}

Result<BusySpell> parse_spell(const std::string& text) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return fail(fmt::format("expected AFTER:SECONDS, got {}", text));
  auto after = parse_seconds(text.substr(0, colon));
  if (!after) return fail(after.error());
  auto length = parse_seconds(text.substr(colon + 1));
  if (!length) return fail(length.error());
  return BusySpell{seconds(*after), seconds(*length)};
}

}  // namespace korvane::sim
