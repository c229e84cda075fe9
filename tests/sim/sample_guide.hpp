#pragma once
// The source tree, and the bundled sample guide read as the application reads it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/guide/guide.hpp"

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

}  // namespace korvane::sim::testing
