#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "automation/macos_driver/macos_driver.hpp"
#include "fixtures.hpp"

namespace korvane::driver {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DebugBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("korvane-bundle-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  sim::Desktop desktop_;
  MacOSDriver driver_{desktop_.platform()};
  fs::path root_;
};

TEST_F(DebugBundle, WritesErrorTextIntoNewDirectories) {
  const fs::path dir = root_ / "debug-bundles" / "1765771200";
  ASSERT_TRUE(driver_.capture_debug_bundle(dir, "line one\nline two", "Charity 1 of 2\r\nScreen 3"));
  EXPECT_EQ(slurp(dir / "error.txt"),
            "Error: line one\nline two\n\nContext:\nCharity 1 of 2\r\nScreen 3\n\n"
            "(macOS capture is text-only; full UIA dump is Windows-only.)\n");
  std::vector<fs::path> entries(fs::directory_iterator(dir), fs::directory_iterator{});
  EXPECT_EQ(entries.size(), 1u);

  // A second capture in the same directory replaces the file; an empty context leaves "Context:"
  // directly before the empty line.
  ASSERT_TRUE(driver_.capture_debug_bundle(dir, "E", ""));
  EXPECT_EQ(slurp(dir / "error.txt"),
            "Error: E\n\nContext:\n\n\n(macOS capture is text-only; full UIA dump is Windows-only.)\n");
}

// The error text quotes typed personal data.
TEST_F(DebugBundle, TheBundleIsPrivateWhateverTheUmask) {
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  for (mode_t mask : {000, 022}) {
    SCOPED_TRACE(mask);
    const fs::path dir = root_ / "debug-bundles" / std::to_string(1765771200 + mask);
    const mode_t saved = ::umask(mask);
    ASSERT_TRUE(driver_.capture_debug_bundle(dir, "E", "C"));
    ::umask(saved);
    EXPECT_EQ(mode(root_ / "debug-bundles"), fs::perms::owner_all);
    EXPECT_EQ(mode(dir), fs::perms::owner_all);
    EXPECT_EQ(mode(dir / "error.txt"), fs::perms::owner_read | fs::perms::owner_write);
  }
  // One made open by an earlier version is tightened.
  fs::permissions(root_ / "debug-bundles", fs::perms::all);
  ASSERT_TRUE(driver_.capture_debug_bundle(root_ / "debug-bundles" / "1", "E", "C"));
  EXPECT_EQ(mode(root_ / "debug-bundles"), fs::perms::owner_all);
}

TEST_F(DebugBundle, APlantedSymlinkIsReplacedNotWrittenThrough) {
  const fs::path dir = root_ / "debug-bundles" / "1765771200";
  fs::create_directories(dir);
  std::ofstream(root_ / "victim") << "keep me";
  fs::create_symlink(root_ / "victim", dir / "error.txt");
  ASSERT_TRUE(driver_.capture_debug_bundle(dir, "E", "C"));
  EXPECT_EQ(slurp(root_ / "victim"), "keep me");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "error.txt")));
  EXPECT_TRUE(slurp(dir / "error.txt").starts_with("Error: E\n"));

  // Nor is a symlink in the bundle directory's place.
  fs::create_directory_symlink(root_, root_ / "debug-bundles" / "1765771201");
  auto r = driver_.capture_debug_bundle(root_ / "debug-bundles" / "1765771201", "E", "C");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().ends_with("': it is a symbolic link")) << r.error();
  EXPECT_FALSE(fs::exists(root_ / "error.txt"));
}

TEST_F(DebugBundle, FailsOnlyWhenTheDirectoryCannotBeMade) {
  std::ofstream(root_ / "file") << "x";
  const fs::path dir = root_ / "file" / "bundle";
  auto r = driver_.capture_debug_bundle(dir, "E", "C");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Cannot create bundle dir '" + dir.string() + "': Not a directory");

  // A file that cannot be written is no failure.
  const fs::path blocked = root_ / "blocked";
  fs::create_directories(blocked / "error.txt");
  EXPECT_TRUE(driver_.capture_debug_bundle(blocked, "E", "C"));
}

}  // namespace
}  // namespace korvane::driver
