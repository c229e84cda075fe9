// Where the macOS back end finds the executable and keeps the log and debug bundles.
#include <stdlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/macos/mac_paths.hpp"
#include "sim/macos_frameworks/hooks.hpp"

namespace korvane::macos {
namespace {

class MacPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = getenv("HOME")) saved_home_ = home;
    setenv("HOME", "/Users/tester", 1);
  }
  void TearDown() override {
    if (saved_home_) setenv("HOME", saved_home_->c_str(), 1);
    else unsetenv("HOME");
  }

  sim::World world_;
  sim::frameworks::Binding binding_{world_};
  MacPaths paths_;

 private:
  std::optional<std::string> saved_home_;
};

TEST_F(MacPathsTest, InsideABundleTheFilesGoToTheUsersLibrary) {
  binding_.set_executable_path("/Applications/Givora Korvane.app/Contents/MacOS/Givora Korvane");
  EXPECT_EQ(paths_.executable_path(), "/Applications/Givora Korvane.app/Contents/MacOS/Givora Korvane");
  EXPECT_EQ(paths_.log_directory(), "/Users/tester/Library/Logs/Givora Korvane");
  EXPECT_EQ(paths_.debug_bundles_directory(),
            "/Users/tester/Library/Application Support/Givora Korvane/debug-bundles");
  EXPECT_EQ(paths_.data_directory(), "/Users/tester/Library/Application Support/Givora Korvane");
}

TEST_F(MacPathsTest, OutsideABundleTheyStayBesideTheExecutable) {
  // Longer than the first buffer the back end offers the loader.
  const std::string dir = "/tmp/" + std::string(1500, 'k');
  binding_.set_executable_path(dir + "/korvane");
  EXPECT_EQ(paths_.executable_path(), dir + "/korvane");
  EXPECT_EQ(paths_.log_directory(), dir);
  EXPECT_EQ(paths_.debug_bundles_directory(), dir + "/debug-bundles");
  EXPECT_EQ(paths_.data_directory(), dir + "/korvane-data");

  binding_.set_executable_path("");
  EXPECT_EQ(paths_.executable_path(), std::nullopt);
  EXPECT_EQ(paths_.log_directory(), std::nullopt);
}

}  // namespace
}  // namespace korvane::macos
