// Packing a debug bundle with the real zip tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_fixture.hpp"
#include "platform/posix/posix_processes.hpp"
#include "support/json_text.hpp"
#include "support/file_io.hpp"

namespace korvane {
namespace {
namespace fs = std::filesystem;

class DebugBundleTest : public ::testing::Test {
 protected:
  DebugBundleTest() {
    char tmpl[] = "/tmp/korvane-bundle-XXXXXX";
    root = ::mkdtemp(tmpl);
    fs::create_directories(root / "app");
    fixture.desktop.set_executable_path(root / "app" / "korvane");
    fixture.desktop.set_fallback_processes(&processes);
  }
  ~DebugBundleTest() override { fs::remove_all(root); }

  testing::Call package(const std::string& bundle_dir, const std::string& dest) {
    std::string args = "{\"bundleDir\":" + json::quote(bundle_dir) +
                       R"(,"frontendLogJson":"[]","guideJson":"{\"g\":1}",)" +
                       R"("metadataJson":"{\n  \"app\": \"Givora Korvane\"\n}","destZipPath":)" +
                       json::quote(dest) + "}";
    return fixture.call("package_debug_bundle", args);
  }

  // Entry names of an archive, sorted, as `unzip -l` lists them.
  std::vector<std::string> entries(const fs::path& zip) {
    platform::PosixProcesses p;
    auto out = p.run("unzip", {"-Z1", zip.string()});
    EXPECT_TRUE(out && out->status.success());
    std::vector<std::string> names;
    std::istringstream lines(out ? out->standard_output : "");
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::PosixProcesses processes;
  testing::CommandFixture fixture;
  fs::path root;
};

TEST_F(DebugBundleTest, PacksTheCapturedBundleWithThePageFilesAndTheLog) {
  const fs::path bundle = root / "app" / "debug-bundles" / "1767225600";
  fs::create_directories(bundle);
  files::write_all(bundle / "error.txt", "Error: x\n");
  files::write_all(root / "app" / "korvane.log", "[INFO] korvane_lib: Logging to \"x\"\n");
  const fs::path dest = root / "out" / "new folder" / "tt-debug.zip";  // folder made first

  auto call = package(bundle.string(), dest.string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_EQ(**call.answer, json::quote(dest.string()));
  EXPECT_EQ(entries(dest), (std::vector<std::string>{"error.txt", "frontend-log.json", "guide.json",
                                                     "korvane.log", "metadata.json"}));
  EXPECT_EQ(*files::read_all(bundle / "metadata.json"), "{\n  \"app\": \"Givora Korvane\"\n}");
  EXPECT_EQ(*files::read_all(bundle / "guide.json"), "{\"g\":1}");
}

TEST_F(DebugBundleTest, WithoutABundleMakesAFreshManualDirectory) {
  const fs::path dest = root / "manual.zip";
  auto call = package("", dest.string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      fixture.desktop.clock().wall_now().time_since_epoch());
  const fs::path made = root / "app" / "debug-bundles" / ("manual-" + std::to_string(seconds.count()));
  EXPECT_TRUE(fs::exists(made / "frontend-log.json"));
  EXPECT_FALSE(fs::exists(made / "korvane.log"));  // no log file beside the executable
  EXPECT_EQ(entries(dest), (std::vector<std::string>{"frontend-log.json", "guide.json",
                                                     "metadata.json"}));
}

TEST_F(DebugBundleTest, ARemovedBundleDirectoryIsMadeAgain) {
  const fs::path bundle = root / "app" / "debug-bundles" / "gone";
  auto call = package(bundle.string(), (root / "again.zip").string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_EQ(entries(root / "again.zip"),
            (std::vector<std::string>{"frontend-log.json", "guide.json", "metadata.json"}));
}

TEST_F(DebugBundleTest, ReportsEachFailureInItsOwnWords) {
  files::write_all(root / "plain-file", "not a folder");
  struct Case {
    std::string bundle;
    std::string dest;
    std::string error;
  } cases[] = {
      {(root / "plain-file" / "bundle").string(), (root / "x.zip").string(),
       "Cannot create bundle dir '" + (root / "plain-file" / "bundle").string() +
           "': Not a directory"},
      {(root / "b1").string(), (root / "plain-file" / "sub" / "x.zip").string(),
       "Cannot create destination dir: Not a directory"},
      // A destination zip cannot write (a read-only place, even for root).
      {(root / "b2").string(), "/proc/korvane-test.zip", "zip failed (exit: exit status: 15)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    auto call = package(c.bundle, c.dest);
    ASSERT_TRUE(call.answer.has_value());
    ASSERT_FALSE(call.answer->has_value());
    EXPECT_EQ(call.answer->error(), c.error);
  }
}

TEST_F(DebugBundleTest, NoExecutableDirectoryMeansNoFreshBundle) {
  fixture.desktop.set_executable_path(std::nullopt);
  auto call = package("", (root / "x.zip").string());
  ASSERT_TRUE(call.answer.has_value());
  EXPECT_EQ(call.answer->error(), "Cannot determine debug-bundles base dir");
}

}  // namespace
}  // namespace korvane
