// Packing a debug bundle with the real zip tool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <fmt/format.h>

#include "command_fixture.hpp"
#include "platform/posix/posix_processes.hpp"
#include "support/json_text.hpp"
#include "support/file_io.hpp"
#include "support/log_capture.hpp"

namespace korvane {
namespace {
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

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

  testing::Call package(const std::string& bundle_dir, const std::string& dest,
                        const std::string& guide = "{\"g\":1}", const std::string& log = "[]") {
    std::string args = "{\"bundleDir\":" + json::quote(bundle_dir) +
                       ",\"frontendLogJson\":" + json::quote(log) +
                       ",\"guideJson\":" + json::quote(guide) + "," +
                       R"("metadataJson":"{\n  \"app\": \"Givora Korvane\"\n}","destZipPath":)" +
                       json::quote(dest) + "}";
    return fixture.call("package_debug_bundle", args);
  }

  // The page's two files in an archive, as "guide | log".
  std::string page_files_of(const fs::path& zip) {
    platform::PosixProcesses p;
    auto guide = p.run("unzip", {"-p", zip.string(), "guide.json"});
    auto log = p.run("unzip", {"-p", zip.string(), "frontend-log.json"});
    EXPECT_TRUE(guide && guide->status.success() && log && log->status.success());
    return (guide ? guide->standard_output : "") + " | " + (log ? log->standard_output : "");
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

  // The directory a save without a bundle makes now.
  fs::path manual_dir() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        fixture.desktop.clock().wall_now().time_since_epoch());
    return root / "app" / "debug-bundles" / ("manual-" + std::to_string(seconds.count()));
  }

  // Scratch directories anywhere under the test's root, sorted.
  std::vector<fs::path> scratch_left() {
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->path().filename().string().starts_with(".korvane-archive-")) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  platform::PosixProcesses processes;
  testing::CommandFixture fixture;
  fs::path root;
};

TEST_F(DebugBundleTest, PacksTheCapturedBundleWithThePageFilesAndTheLog) {
  const fs::path bundle = root / "app" / "debug-bundles" / "1767225600";
  fs::create_directories(bundle);
  write_file(bundle / "error.txt", "Error: x\n");
  write_file(root / "app" / "korvane.log", "[INFO] korvane_lib: Logging to \"x\"\n");
  const fs::path dest = root / "out" / "new folder" / "tt-debug.zip";  // folder made first

  log::LogCapture log;
  auto call = package(bundle.string(), dest.string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_EQ(**call.answer, json::quote(dest.string()));
  EXPECT_EQ(entries(dest), (std::vector<std::string>{"error.txt", "frontend-log.json", "guide.json",
                                                     "korvane.log", "metadata.json"}));
  // What zip says goes to the log, never to our standard output.
  const auto lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("[INFO] korvane_lib: zip: adding: error.txt ");
  })) << ::testing::PrintToString(lines);
  EXPECT_EQ(*files::read_all(bundle / "metadata.json"), "{\n  \"app\": \"Givora Korvane\"\n}");
  EXPECT_EQ(*files::read_all(bundle / "guide.json"), "{\"g\":1}");
}

TEST_F(DebugBundleTest, WithoutABundleMakesAFreshManualDirectory) {
  const fs::path dest = root / "manual.zip";
  auto call = package("", dest.string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  const fs::path made = manual_dir();
  EXPECT_TRUE(fs::exists(made / "frontend-log.json"));
  EXPECT_FALSE(fs::exists(made / "korvane.log"));  // no log file beside the executable
  EXPECT_EQ(entries(dest), (std::vector<std::string>{"frontend-log.json", "guide.json",
                                                     "metadata.json"}));

  // Two in the same second: the second gets a directory of its own.
  auto again = package("", (root / "again.zip").string(), "{\"g\":2}");
  ASSERT_TRUE(again.answer && again.answer->has_value()) << again.answer->error();
  const fs::path second = made.string() + "-2";
  EXPECT_EQ(*files::read_all(second / "guide.json"), "{\"g\":2}");
  EXPECT_EQ(*files::read_all(made / "guide.json"), "{\"g\":1}");
  // And it can be packed again by its name.
  auto repacked = package(second.string(), (root / "repacked.zip").string(), "{\"g\":3}");
  ASSERT_TRUE(repacked.answer && repacked.answer->has_value()) << repacked.answer->error();
}

// Two packagings of one bundle directory at once (the window and a headless call, say): the
// second waits for the first, and each archive holds the page files of its own call only.
TEST_F(DebugBundleTest, ConcurrentPackagingsOfOneBundleNeverMixTheirFiles) {
  const std::string bundle = (root / "app" / "debug-bundles" / "1767225600").string();
  constexpr int kTries = 100;
  int mixed = 0;
  for (int i = 0; i < kTries; ++i) {
    const auto guide = [i](char who) { return fmt::format("{{\"call\":\"{}{}\"}}", who, i); };
    const auto log = [i](char who) { return fmt::format("[\"{}{}\"]", who, i); };
    const fs::path dest_a = root / fmt::format("a{}.zip", i), dest_b = root / fmt::format("b{}.zip", i);
    std::future<testing::Call> a = std::async(std::launch::async, [&] {
      return package(bundle, dest_a.string(), guide('a'), log('a'));
    });
    auto b = package(bundle, dest_b.string(), guide('b'), log('b'));
    auto first = a.get();
    ASSERT_TRUE(first.answer && first.answer->has_value()) << first.answer->error();
    ASSERT_TRUE(b.answer && b.answer->has_value()) << b.answer->error();
    mixed += page_files_of(dest_a) != guide('a') + " | " + log('a');
    mixed += page_files_of(dest_b) != guide('b') + " | " + log('b');
    fs::remove(dest_a);
    fs::remove(dest_b);
  }
  EXPECT_EQ(mixed, 0) << "archives with another call's files, of " << 2 * kTries;
  EXPECT_TRUE(scratch_left().empty());
}

TEST_F(DebugBundleTest, ARemovedBundleDirectoryIsMadeAgain) {
  const fs::path bundle = root / "app" / "debug-bundles" / "1767225601";
  auto call = package(bundle.string(), (root / "again.zip").string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_EQ(entries(root / "again.zip"),
            (std::vector<std::string>{"frontend-log.json", "guide.json", "metadata.json"}));
}

TEST_F(DebugBundleTest, ReportsEachFailureInItsOwnWords) {
  write_file(root / "plain-file", "not a folder");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
  fs::create_symlink(root / "plain-file", root / "link.zip");
  const std::string nul_dest = (root / "x.zip").string() + '\0' + ".txt";
  struct Case {
    std::string dest;
    std::string error;
  } cases[] = {
      {(root / "plain-file" / "sub" / "x.zip").string(),
       "Cannot create destination dir: Not a directory"},
      // An empty destination or a folder would have become some other file.
      {"", "Cannot write archive '': no path was given"},
      {root.string(), "Cannot write archive '" + root.string() + "': it is a directory"},
      {root.string() + "/", "Cannot write archive '" + root.string() + "/': it is a directory"},
      {nul_dest, "Cannot write archive: the path contains a NUL character"},
      // Only a missing path or a regular file: nothing else is replaced by the archive, and a
      // symlink is never written through.
      {(root / "fifo").string(), "Cannot write archive '" + (root / "fifo").string() +
                                     "': it is not a regular file"},
      {"/dev/null", "Cannot write archive '/dev/null': it is not a regular file"},
      {(root / "link.zip").string(), "Cannot write archive '" + (root / "link.zip").string() +
                                         "': it is a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    auto call = package("", c.dest);
    ASSERT_TRUE(call.answer.has_value());
    ASSERT_FALSE(call.answer->has_value());
    EXPECT_EQ(call.answer->error(), c.error);
  }
  EXPECT_FALSE(fs::exists(root / "x.zip"));
  EXPECT_TRUE(fs::is_fifo(root / "fifo"));
  EXPECT_TRUE(fs::is_symlink(root / "link.zip"));
  EXPECT_EQ(*files::read_all(root / "plain-file"), "not a folder");

  // debug-bundles cannot be made: a plain file stands in its place.
  fs::create_directories(root / "app2");
  fixture.desktop.set_executable_path(root / "app2" / "korvane");
  write_file(root / "app2" / "debug-bundles", "x");
  const fs::path bundle = root / "app2" / "debug-bundles" / "1767225600";
  auto call = package(bundle.string(), (root / "y.zip").string());
  ASSERT_TRUE(call.answer.has_value());
  EXPECT_EQ(call.answer->error(), "Cannot create bundle dir '" + bundle.string() + "': Not a directory");
}

TEST_F(DebugBundleTest, AFailedZipLeavesNoArchiveAndNoScratchBehind) {
  struct FailingZip final : platform::Processes {
    Result<platform::RunOutput> run(const std::string&, const std::vector<std::string>&,
                                    const platform::RunOptions&) override {
      return platform::RunOutput{{.exited = true, .code = 12}, "", ""};
    }
    Result<> start(const std::string&, const std::vector<std::string>&,
                   const std::optional<fs::path>&) override {
      return {};
    }
    bool is_running(std::int32_t) override { return false; }
  } failing;
  fixture.desktop.set_fallback_processes(&failing);
  fs::create_directories(root / "out");
  auto call = package("", (root / "out" / "x.zip").string());
  ASSERT_TRUE(call.answer.has_value());
  EXPECT_EQ(call.answer->error(), "zip failed (exit: exit status: 12)");
  EXPECT_TRUE(fs::is_empty(root / "out"));
}

// Only directories this application made under its debug-bundles directory are packed; any
// other would have the page's texts written into it and its contents archived.
TEST_F(DebugBundleTest, PacksOnlyItsOwnBundleDirectories) {
  const fs::path bundles = root / "app" / "debug-bundles";
  fs::create_directories(root / "elsewhere" / "1767225600");
  fs::create_directories(bundles / "1767225600" / "nested");
  const std::string refused[] = {
      "/etc",
      (root / "elsewhere" / "1767225600").string(),
      bundles.string(),
      (bundles / "..").string(),
      (bundles / "1767225600" / "nested").string(),
      (bundles / "my-notes").string(),
      (bundles / "manual-12x").string(),
      (bundles / "manual-").string(),
      (bundles / "manual-1767225600-").string(),
      (bundles / "manual-1767225600-2x").string(),
      (bundles / "manual--2").string(),
      (bundles / "1767225600-2").string(),
      "1767225600",  // relative
  };
  for (const auto& dir : refused) {
    SCOPED_TRACE(dir);
    auto call = package(dir, (root / "x.zip").string());
    ASSERT_TRUE(call.answer.has_value());
    ASSERT_FALSE(call.answer->has_value());
    EXPECT_EQ(call.answer->error(), "Cannot use bundle dir '" + dir +
                                        "': only the application's own bundle directories in '" +
                                        bundles.string() + "' can be packed");
  }
  auto nul = package((bundles / "1767225600").string() + '\0' + "/x", (root / "x.zip").string());
  EXPECT_EQ(nul.answer->error(), "Cannot use bundle dir: the path contains a NUL character");
  EXPECT_TRUE(fs::is_empty(root / "elsewhere" / "1767225600"));
  EXPECT_TRUE(fs::is_empty(bundles / "1767225600" / "nested"));
  EXPECT_FALSE(fs::exists(root / "x.zip"));

  // A symlink in a bundle's place is not followed.
  fs::create_directory_symlink(root / "elsewhere" / "1767225600", bundles / "1767225602");
  auto linked = package((bundles / "1767225602").string(), (root / "x.zip").string());
  EXPECT_EQ(linked.answer->error(), "Cannot create bundle dir '" +
                                        (bundles / "1767225602").string() +
                                        "': it is a symbolic link");
  EXPECT_TRUE(fs::is_empty(root / "elsewhere" / "1767225600"));

  // Every name the application gives, a trailing separator or not.
  for (const std::string name :
       {"unknown", "manual", "manual-1767225600", "manual-1767225600-12", "1767225603/"}) {
    SCOPED_TRACE(name);
    auto call = package((bundles / name).string(), (root / (name.substr(0, 7) + ".zip")).string());
    ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  }
}

TEST_F(DebugBundleTest, PlantedSymlinksAreReplacedNeverWrittenThrough) {
  const fs::path bundle = root / "app" / "debug-bundles" / "1767225600";
  fs::create_directories(bundle);
  write_file(root / "victim", "keep me");
  write_file(root / "app" / "korvane.log", "[INFO] korvane_lib: started\n");
  for (const char* name : {"frontend-log.json", "guide.json", "metadata.json", "korvane.log"}) {
    fs::create_symlink(root / "victim", bundle / name);
  }
  auto call = package(bundle.string(), (root / "x.zip").string());
  ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
  EXPECT_EQ(*files::read_all(root / "victim"), "keep me");
  for (const char* name : {"frontend-log.json", "guide.json", "metadata.json", "korvane.log"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(bundle / name))) << name;
  }
  EXPECT_EQ(*files::read_all(bundle / "guide.json"), "{\"g\":1}");
  EXPECT_EQ(*files::read_all(bundle / "korvane.log"), "[INFO] korvane_lib: started\n");

  // A symlink in the application log's place: whatever it names stays out of the bundle.
  fs::remove(root / "app" / "korvane.log");
  fs::remove(bundle / "korvane.log");
  fs::create_symlink(root / "victim", root / "app" / "korvane.log");
  log::LogCapture log;
  auto again = package(bundle.string(), (root / "y.zip").string());
  ASSERT_TRUE(again.answer && again.answer->has_value()) << again.answer->error();
  EXPECT_FALSE(fs::exists(bundle / "korvane.log"));
  const auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[WARN] korvane_lib: package_debug_bundle: log snapshot failed: it is a "
                      "symbolic link"),
            lines.end());
}

// zip adds ".zip" to a name without an extension and updates an archive already there; the
// archive must be exactly the file answered, made afresh.
TEST_F(DebugBundleTest, TheArchiveIsExactlyTheAnsweredPathMadeAfresh) {
  fs::create_directories(root / "out");
  const fs::path no_extension = root / "out" / "bundle";
  const fs::path existing = root / "out" / "old.zip";
  write_file(existing, "not an archive: zip's update mode gives up on this");
  for (const fs::path& dest : {no_extension, existing}) {
    SCOPED_TRACE(dest);
    auto call = package("", dest.string());
    ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
    EXPECT_EQ(**call.answer, json::quote(dest.string()));
    EXPECT_EQ(entries(dest), (std::vector<std::string>{"frontend-log.json", "guide.json",
                                                       "metadata.json"}));
  }
  std::vector<fs::path> left(fs::directory_iterator(root / "out"), fs::directory_iterator{});
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{no_extension, existing}));  // no scratch, no "bundle.zip"

  // A relative destination is taken from the working directory, not from the bundle's.
  const fs::path cwd = fs::current_path();
  fs::current_path(root / "out");
  auto relative = package("", "relative.zip");
  fs::current_path(cwd);
  ASSERT_TRUE(relative.answer && relative.answer->has_value()) << relative.answer->error();
  EXPECT_EQ(**relative.answer, R"("relative.zip")");
  EXPECT_TRUE(fs::is_regular_file(root / "out" / "relative.zip"));
}

TEST_F(DebugBundleTest, BundlesAndArchivesArePrivateWhateverTheUmask) {
  const fs::path bundles = root / "app" / "debug-bundles";
  const fs::path older = bundles / "1767225600";  // left open by an earlier version
  fs::create_directories(older);
  fs::permissions(bundles, fs::perms::all);
  fs::permissions(older, fs::perms::all);
  write_file(root / "app" / "korvane.log", "[INFO] korvane_lib: started\n");
  const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto private_dir = fs::perms::owner_all;
  const auto private_file = fs::perms::owner_read | fs::perms::owner_write;
  fs::create_directories(root / "out");
  fs::permissions(root / "out", fs::perms(0755));

  for (const auto& [mask, bundle] : {std::pair{mode_t{000}, older}, std::pair{mode_t{022}, fs::path()}}) {
    SCOPED_TRACE(mask);
    const mode_t saved = ::umask(mask);
    const fs::path dest = root / "out" / fmt::format("made-{:03o}", mask) / "sub" / "bundle.zip";
    auto call = package(bundle.string(), dest.string());
    ::umask(saved);
    ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
    const fs::path made = bundle.empty() ? manual_dir() : bundle;
    EXPECT_EQ(mode(bundles), private_dir);
    EXPECT_EQ(mode(made), private_dir) << made;
    for (const char* name : {"frontend-log.json", "guide.json", "metadata.json", "korvane.log"}) {
      EXPECT_EQ(mode(made / name), private_file) << name;
    }
    EXPECT_EQ(mode(dest), private_file);
    // The folders made for the destination as well; the one that was there is left as it is.
    EXPECT_EQ(mode(dest.parent_path()), private_dir);
    EXPECT_EQ(mode(dest.parent_path().parent_path()), private_dir);
  }
  EXPECT_EQ(mode(root / "out"), fs::perms(0755));
}

// A destination inside the bundle directory: the archive holds the bundle's files and nothing
// of the packaging itself, neither its scratch directory nor an archive saved there before.
TEST_F(DebugBundleTest, ADestinationInsideTheBundleArchivesOnlyTheBundle) {
  const fs::path bundles = root / "app" / "debug-bundles";
  int stamp = 1767225600;
  // Names that zip would read as patterns or as an option are taken as they are.
  for (const std::string inside : {"bundle.zip", "-x [1]*.zip", "sub/again.zip"}) {
    SCOPED_TRACE(inside);
    const fs::path bundle = bundles / std::to_string(stamp++);
    fs::create_directories(bundle);
    write_file(bundle / "error.txt", "Error: x\n");
    const fs::path dest = bundle / inside;
    for (int save = 0; save < 2; ++save) {  // the second finds the first's archive in place
      auto call = package(bundle.string(), dest.string());
      ASSERT_TRUE(call.answer && call.answer->has_value()) << call.answer->error();
    }
    std::vector<std::string> expected = {"error.txt", "frontend-log.json", "guide.json",
                                         "metadata.json"};
    if (inside.starts_with("sub/")) expected.push_back("sub/");
    EXPECT_EQ(entries(dest), expected);
  }
  EXPECT_EQ(scratch_left(), std::vector<fs::path>{});
}

// A packaging that is still going on keeps its scratch directory while another packs into the
// same folder; a look-alike without our lock (an older version's) is not provably abandoned
// and is left alone.
TEST_F(DebugBundleTest, AnotherPackagingNeverRemovesScratchThatIsInUse) {
  struct GatedZip final : platform::Processes {
    explicit GatedZip(platform::Processes& real) : real(real) {}
    Result<platform::RunOutput> run(const std::string& program, const std::vector<std::string>& args,
                                    const platform::RunOptions& options) override {
      if (!first.exchange(false)) return real.run(program, args, options);
      reached.set_value(fs::path(args.at(1)).parent_path());
      gate.wait();
      return real.run(program, args, options);
    }
    Result<> start(const std::string& program, const std::vector<std::string>& args,
                   const std::optional<fs::path>& dir) override {
      return real.start(program, args, dir);
    }
    bool is_running(std::int32_t pid) override { return real.is_running(pid); }
    platform::Processes& real;
    std::atomic<bool> first{true};
    std::promise<fs::path> reached;
    std::shared_future<void> gate;
  } gated(processes);
  std::promise<void> open_gate;
  gated.gate = open_gate.get_future().share();
  fixture.desktop.set_fallback_processes(&gated);

  const fs::path out = root / "out";
  fs::create_directories(out / ".korvane-archive-Old123");
  write_file(out / ".korvane-archive-Old123" / "bundle.zip", "an older version's");

  std::future<testing::Call> first =
      std::async(std::launch::async, [&] { return package("", (out / "first.zip").string()); });
  const fs::path in_use = gated.reached.get_future().get();
  EXPECT_EQ(in_use.parent_path(), out);
  auto second = package("", (out / "second.zip").string());
  ASSERT_TRUE(second.answer && second.answer->has_value()) << second.answer->error();
  EXPECT_TRUE(fs::is_directory(in_use));
  open_gate.set_value();
  auto first_call = first.get();
  ASSERT_TRUE(first_call.answer && first_call.answer->has_value()) << first_call.answer->error();

  EXPECT_EQ(entries(out / "first.zip"),
            (std::vector<std::string>{"frontend-log.json", "guide.json", "metadata.json"}));
  EXPECT_EQ(scratch_left(), std::vector<fs::path>{out / ".korvane-archive-Old123"});
}

TEST_F(DebugBundleTest, NoExecutableDirectoryMeansNoFreshBundle) {
  fixture.desktop.set_executable_path(std::nullopt);
  auto call = package("", (root / "x.zip").string());
  ASSERT_TRUE(call.answer.has_value());
  EXPECT_EQ(call.answer->error(), "Cannot determine debug-bundles base dir");
}

}  // namespace
}  // namespace korvane
