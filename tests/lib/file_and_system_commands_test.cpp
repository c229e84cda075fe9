// read_file, parse_guide, the platform commands and the status commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "command_fixture.hpp"
#include "platform/posix/posix_processes.hpp"
#include "support/json_text.hpp"

namespace korvane {
namespace {
namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/korvane-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
    return path_ / name;
  }

 private:
  fs::path path_;
};

std::string answer_text(const testing::Call& call) {
  EXPECT_TRUE(call.outcome.handled()) << call.outcome.message;
  if (!call.answer) return "<no answer>";
  return call.answer->has_value() ? **call.answer : "FAIL " + call.answer->error();
}

std::string path_args(const std::string& p) {
  return std::string(R"({"path":)") + json::quote(p) + "}";
}

TEST(ReadFile, AnswersTheTextUnchangedOrTheSystemsReason) {
  testing::CommandFixture f;
  TempDir dir;
  struct Case {
    fs::path path;
    std::string expected;
  } cases[] = {
      {dir.write("guide.json", "{\"a\": \"é\"}\n"), R"("{\"a\": \"é\"}\n")"},
      {dir.write("empty.json", ""), R"("")"},
      // The byte-order mark is kept: the guide reader refuses it later.
      {dir.write("bom.json", "\xEF\xBB\xBF{}"), "\"\xEF\xBB\xBF{}\""},
      {dir.path() / "missing.json", "FAIL Cannot read file: No such file or directory"},
      {dir.path(), "FAIL Cannot read file: Is a directory"},
      {dir.write("latin1.json", "caf\xE9"),
       "FAIL Cannot read file: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(answer_text(f.call("read_file", path_args(c.path))), c.expected);
  }
}

// Reading is for guides: small regular files. A pipe used to block for ever and /dev/zero to
// fill memory, on the window's main loop.
TEST(ReadFile, RefusesWhatIsNotASmallRegularFileWithoutBlockingOrReadingIt) {
  testing::CommandFixture f;
  TempDir dir;
  const fs::path fifo = dir.path() / "pipe.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path large = dir.write("large.json", "");
  fs::resize_file(large, 16 * 1024 * 1024 + 1);  // sparse: costs nothing
  const fs::path guide = dir.write("guide.json", "{}");
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {fifo.string(), "FAIL Cannot read file: not a regular file"},
      {"/dev/null", "FAIL Cannot read file: not a regular file"},
      {large.string(), "FAIL Cannot read file: the file is larger than 16 MiB"},
      // It named guide.json to the system and answered its content.
      {guide.string() + '\0' + ".txt", "FAIL Cannot read file: the path contains a NUL character"},
  };

  // Should the pipe's open block, a writer comes after a while and frees it, so that the test
  // fails instead of hanging.
  std::atomic<bool> answered = false;
  std::thread unblock([&] {
    for (int i = 0; i < 500 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (answered) return;
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(answer_text(f.call("read_file", path_args(c.path))), c.expected);
  }
  answered = true;
  unblock.join();
}

TEST(ReadFile, ReportsAFileWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  testing::CommandFixture f;
  TempDir dir;
  auto p = dir.write("secret.json", "{}");
  fs::permissions(p, fs::perms::none);
  EXPECT_EQ(answer_text(f.call("read_file", path_args(p))),
            "FAIL Cannot read file: Permission denied");
}

TEST(ParseGuide, AnswersTheWrittenFormOrTheReadersMessage) {
  testing::CommandFixture f;
  auto ok = f.call("parse_guide", R"({"json": "{\"version\":\"1\",\"year\":2025,\"generatedAt\":\"t\",\"totalCharities\":0,\"totalScreens\":0,\"totalValue\":0,\"charities\":[], \"extra\": 1}"})");
  EXPECT_EQ(answer_text(ok),
            R"({"version":"1","year":2025,"generatedAt":"t","totalCharities":0,"totalScreens":0,"totalValue":0,"charities":[]})");
  auto empty = answer_text(f.call("parse_guide", R"({"json": ""})"));
  EXPECT_TRUE(empty.starts_with("FAIL Invalid guide JSON: ")) << empty;
  EXPECT_TRUE(empty.ends_with(" at line 1 column 0")) << empty;
  EXPECT_EQ(f.call("parse_guide", "{}").outcome.refusal, lib::Refusal::InvalidArguments);
}

TEST(PlatformCommands, AnswerTheirFixedTexts) {
  testing::CommandFixture f;
  EXPECT_EQ(answer_text(f.call("get_platform")), R"("macos")");
  EXPECT_EQ(answer_text(f.call("dump_uia_tree", R"({"any": "thing"})")),
            "FAIL UIA tree dump is only available on Windows");
}

TEST(ShowInFolder, PassesThePathAsOneArgumentOfOpen) {
  testing::CommandFixture f;
  const std::string tricky = "/tmp/a dir/it's \"here\"; rm -rf ~.zip";
  EXPECT_EQ(answer_text(f.call("show_in_folder", path_args(tricky))), "null");
  EXPECT_EQ(answer_text(f.call("open_accessibility_settings")), "null");
  auto tools = f.desktop.world().record().tools;
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].program, "open");
  EXPECT_EQ(tools[0].args, (std::vector<std::string>{"-R", tricky}));
  EXPECT_EQ(tools[1].args, (std::vector<std::string>{
                               "x-apple.systempreferences:com.apple.preference.security?"
                               "Privacy_Accessibility"}));
}

TEST(ShowInFolder, PassesOnlyAbsolutePathsSoNoneIsReadAsAnOption) {
  testing::CommandFixture f;
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"-a/System/Applications/Calculator.app",
       R"(FAIL Failed to open Finder: "-a/System/Applications/Calculator.app" is not an absolute path)"},
      {"bundle.zip", R"(FAIL Failed to open Finder: "bundle.zip" is not an absolute path)"},
      {"", R"(FAIL Failed to open Finder: "" is not an absolute path)"},
      {std::string("/tmp/x.zip") + '\0' + "-a", "FAIL Failed to open Finder: the path contains a NUL character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(answer_text(f.call("show_in_folder", path_args(c.path))), c.expected);
  }
  EXPECT_TRUE(f.desktop.world().record().tools.empty());
}

TEST(ShowInFolder, FailsOnlyWhenOpenCannotBeStarted) {
  // A real process back end with nothing on PATH: `open` cannot be found.
  sim::Desktop desktop(sim::TargetBuilder().screen("Start").build());
  platform::PosixProcesses processes;
  platform::Platform p{desktop.accessibility(), desktop.mouse(), processes, desktop.clock(),
                       desktop.paths(), desktop.own_window(), desktop.pasteboard()};
  auto sink = std::make_shared<testing::RecordingSink>();
  lib::Dispatcher dispatcher({p, sink});
  lib::register_commands(dispatcher);
  const char* old_path = std::getenv("PATH");
  std::string saved = old_path ? old_path : "";
  ::setenv("PATH", "/nonexistent-korvane-dir", 1);
  std::optional<lib::Answer> show, settings;
  dispatcher.dispatch("show_in_folder", R"({"path": "/tmp/x"})", [&](lib::Answer a) { show = a; });
  dispatcher.dispatch("open_accessibility_settings", "{}", [&](lib::Answer a) { settings = a; });
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_TRUE(show && settings);
  EXPECT_EQ(show->error(), "Failed to open Finder: No such file or directory");
  EXPECT_EQ(**settings, "null");  // never fails
}

TEST(StatusCommands, AnswerBooleansAndNeverFail) {
  testing::CommandFixture running;
  EXPECT_EQ(answer_text(running.call("check_turbotax")), "true");
  EXPECT_EQ(answer_text(running.call("check_turbotax")), "true");

  testing::CommandFixture none(sim::TargetBuilder().screen("Start").build());
  none.desktop.world().quit(none.desktop.pid());
  EXPECT_EQ(answer_text(none.call("check_turbotax")), "false");

  // A helper listed first and the application busy for minutes: the answer comes from the
  // process list at once, asking the application nothing, so the window's thread is never held
  // and a busy TurboTax is still seen.
  {
    sim::DesktopDef def;
    sim::TargetDef helper;
    helper.helper = true;
    helper.command_line = "/Applications/TurboTax 2025.app/Contents/Frameworks/TurboTax Helper";
    def.targets.push_back(std::move(helper));
    sim::TargetDef busy = sim::TargetBuilder().screen("Start").build();
    busy.busy = {{std::chrono::seconds(0), std::chrono::minutes(10)}};
    def.targets.push_back(std::move(busy));
    testing::CommandFixture both(std::move(def));
    const auto asked = both.desktop.clock().now();
    EXPECT_EQ(answer_text(both.call("check_turbotax")), "true");
    EXPECT_EQ(both.desktop.clock().now(), asked);
    EXPECT_EQ(both.desktop.world().counters().accessibility_requests, 0u);
  }

  testing::CommandFixture f;
  f.desktop.world().set_trusted(false);
  EXPECT_EQ(answer_text(f.call("check_permission")), "false");
  EXPECT_EQ(answer_text(f.call("request_permission")), "false");
  EXPECT_EQ(f.desktop.world().record().counters.permission_prompts, 1u);
  f.desktop.world().set_trusted(true);
  EXPECT_EQ(answer_text(f.call("check_permission")), "true");
}

}  // namespace
}  // namespace korvane
