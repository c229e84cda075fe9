// read_file, parse_guide, the platform commands and the status commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

std::string path_args(const fs::path& p) {
  return std::string(R"({"path":)") + json::quote(p.string()) + "}";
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

TEST(ShowInFolder, FailsOnlyWhenOpenCannotBeStarted) {
  // A real process back end with nothing on PATH: `open` cannot be found.
  sim::Desktop desktop(sim::TargetBuilder().screen("Start").build());
  platform::PosixProcesses processes;
  platform::Platform p{desktop.accessibility(), desktop.mouse(), processes, desktop.clock(),
                       desktop.paths()};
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
