#pragma once
// The source tree, and the bundled sample guide read as the application reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "automation/guide/guide.hpp"
#include "sim/record.hpp"

namespace korvane::sim::testing {

inline std::filesystem::path source_dir() { return KORVANE_TEST_SOURCE_DIR; }

inline guide::Guide sample_guide() {
  std::ifstream in(source_dir() / "sim/guides/sample-guide.json");
  std::stringstream text;
  text << in.rdbuf();
  auto g = guide::read_guide(text.str());
  EXPECT_TRUE(g.has_value()) << (g ? "" : g.error());
  return g ? *g : guide::Guide{};
}

// The headings a faithful run of the guide shows in its mirror: each screen once, in order, then
// the list of charities.
inline std::vector<std::string> mirrored_headings(const guide::Guide& g) {
  std::vector<std::string> headings;
  for (const auto& c : g.charities)
    for (const auto& s : c.screens) headings.push_back(s.screen_name);
  headings.push_back("Your charities and donations");
  return headings;
}

// The headings the target showed, in order.
inline std::vector<std::string> shown_headings(const Record& r) {
  std::vector<std::string> headings;
  for (const auto& v : r.screens) headings.push_back(v.heading);
  return headings;
}

}  // namespace korvane::sim::testing
