// The simulated desktop as real processes: the target simulator and the stand-in tools, driven
// through the Linux accessibility and mouse back ends and the real process runner, as the
// application drives them. Real processes need real time: every wait below polls with a
// generous bound and nothing asserts how long anything took.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/posix/posix_processes.hpp"
#include "platform/sim_client/desktop_dir.hpp"
#include "platform/sim_client/desktop_pasteboard.hpp"
#include "platform/sim_client/remote_accessibility.hpp"
#include "platform/sim_client/remote_mouse_events.hpp"
#include "platform/sim_client/wire.hpp"
#include "support/json_parse.hpp"
#include "support/sha256.hpp"

extern char** environ;

namespace korvane::sim_client {
namespace {

namespace fs = std::filesystem;
using platform::AXError;
using platform::ElementRef;

constexpr const char* kSettings =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kPasteScript =
    "tell application \"System Events\"\n"
    "    keystroke \"a\" using command down\n"
    "    delay 0.05\n"
    "    keystroke \"v\" using command down\n"
    "    delay 0.05\n"
    "end tell";
constexpr const char* kTabScript = "tell application \"System Events\" to keystroke tab";
constexpr const char* kEscapeScript = "tell application \"System Events\" to key code 53";

std::string front_script(std::int32_t pid) {
  return "tell application \"System Events\" to set frontmost of (first process whose unix id is " +
         std::to_string(pid) + ") to true";
}

constexpr const char* kScenario = R"({"targets": [{"transitionSeconds": 0.2, "screens": [
  {"heading": "Tell us about the charity", "elements": [
    {"textField": "Name of charity"}, {"checkBox": "Items"}, {"button": "Continue"}]},
  {"heading": "Your charities and donations", "elements": [{"button": "Done"}]}]}]})";

// Polls `done` every 20 ms for at most `bound`.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

fs::path build_dir() {
  const char* dir = std::getenv("KORVANE_BUILD_DIR");
  return dir && *dir ? fs::path(dir) : fs::path(KORVANE_BUILD_DIR_DEFAULT);
}

struct Seen {
  ElementRef ref;
  std::string role;
  std::string title;
};

std::string text(const platform::AttributeResult& r) {
  auto* s = std::get_if<std::string>(&r.value);
  return s ? *s : std::string();
}

// Every element below `element`, depth first, read three attributes per request.
void walk(RemoteAccessibility& ax, const ElementRef& element, std::vector<Seen>& out) {
  static const std::vector<std::string> names = {"AXRole", "AXTitle", "AXChildren"};
  auto values = ax.copy_attributes(element, names);
  if (values.size() != 3) return;
  out.push_back({element, text(values[0]), text(values[1])});
  if (auto* children = std::get_if<std::vector<ElementRef>>(&values[2].value)) {
    for (const auto& child : *children) walk(ax, child, out);
  }
}

ElementRef find(const std::vector<Seen>& seen, std::string_view role, std::string_view title) {
  for (const auto& s : seen) {
    if (s.role == role && s.title == title) return s.ref;
  }
  return {};
}

class SimulatedDesktopProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/ksr.XXXXXX";  // short: socket paths have a small limit
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    for (const char* var : {"KORVANE_SIM_DIR", "PATH"}) {
      const char* v = std::getenv(var);
      saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
    }
    ::setenv("KORVANE_SIM_DIR", dir_.c_str(), 1);
    std::string path = (build_dir() / "sim-bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    scenario_ = dir_ / "scenario.json";
    std::ofstream(scenario_) << kScenario;
  }

  void TearDown() override {
    for (pid_t pid : started_) stop(pid);
    for (auto& [var, value] : saved_) {
      if (value) ::setenv(var.c_str(), value->c_str(), 1);
      else ::unsetenv(var.c_str());
    }
    fs::remove_all(dir_);
  }

  // Starts the simulator and waits until it listens.
  pid_t start_target(std::vector<std::string> args) {
    std::string program = (build_dir() / "tools/sim/korvane-sim-target").string();
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << program;
      return 0;
    }
    started_.push_back(pid);
    bool up = eventually([&] { return fs::exists(socket_path(dir_, pid)) || exited(pid); });
    EXPECT_TRUE(up && fs::exists(socket_path(dir_, pid))) << "the simulator did not listen";
    return pid;
  }

  bool exited(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return false;
    statuses_[pid] = status;
    return true;
  }

  // SIGTERM, then the exit status (SIGKILL after the bound).
  std::optional<int> stop(pid_t pid) {
    if (statuses_.count(pid) == 0) {
      ::kill(pid, SIGTERM);
      if (!eventually([&] { return exited(pid); })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        statuses_[pid] = -1;
      }
    }
    std::erase(started_, pid);
    int status = statuses_[pid];
    if (status < 0 || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

  platform::RunOutput run(const std::string& program, std::vector<std::string> args,
                          std::optional<std::string> input = std::nullopt) {
    platform::RunOptions options;
    options.stdin_data = std::move(input);
    auto out = processes_.run(program, args, options);
    EXPECT_TRUE(out) << program << ": " << out.error();
    return out ? *out : platform::RunOutput{};
  }

  nlohmann::json record(RemoteAccessibility& ax, pid_t pid) {
    auto text = ax.record(pid);
    EXPECT_TRUE(text) << text.error();
    auto doc = json::parse(text ? *text : "{}");
    EXPECT_TRUE(doc) << doc.error().description;
    return doc ? *doc : nlohmann::json::object();
  }

  fs::path dir_;
  fs::path scenario_;
  platform::PosixProcesses processes_;
  std::vector<pid_t> started_;
  std::map<pid_t, int> statuses_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SimulatedDesktopProcesses, DrivesARealTargetThroughTheSeamsAndTheStandInTools) {
  const fs::path record_file = dir_ / "record.json";
  pid_t pid = start_target({"--scenario", scenario_.string(), "--record", record_file.string(),
                            "--untrusted", "--grant-delay", "0.2"});
  ASSERT_GT(pid, 0);

  // The real process search finds it by the application's name.
  auto pgrep = run("pgrep", {"-f", "TurboTax"});
  std::istringstream lines(pgrep.standard_output);
  std::vector<std::string> pids;
  for (std::string line; std::getline(lines, line);) pids.push_back(line);
  EXPECT_NE(std::find(pids.begin(), pids.end(), std::to_string(pid)), pids.end())
      << pgrep.standard_output;

  RemoteAccessibility ax;
  RemoteMouseEvents mouse;
  {
    // Without accessibility access the target answers nothing and takes no keystroke.
    ElementRef app = ax.create_application(pid);
    EXPECT_FALSE(ax.is_process_trusted(false));
    EXPECT_EQ(ax.copy_attribute(app, "AXRole").error, AXError::APIDisabled);
    // Asking with the prompt is counted but grants nothing.
    EXPECT_FALSE(ax.is_process_trusted(true));
    EXPECT_EQ(read_trust(dir_).prompts, 1);

    // Bringing to the front: the target's pid works, any other pid fails as the real tool does.
    auto front = run("osascript", {"-e", front_script(pid)});
    EXPECT_EQ(front.status.code, 0) << front.standard_error;
    EXPECT_EQ(read_frontmost(dir_), pid);
    auto nobody = run("osascript", {"-e", front_script(::getpid())});
    EXPECT_EQ(nobody.status.code, 1);
    EXPECT_NE(nobody.standard_error.find(std::to_string(::getpid())), std::string::npos);
    auto nonsense = run("osascript", {"-e", "tell application \"Finder\" to quit"});
    EXPECT_EQ(nonsense.status.code, 1);
    EXPECT_FALSE(nonsense.standard_error.empty());

    EXPECT_EQ(run("pbcopy", {}, std::string("Red Cross")).status.code, 0);
    EXPECT_NE(run("osascript", {"-e", kPasteScript}).status.code, 0);
    // Opening the Accessibility settings grants access a moment later.
    auto opened = run("open", {kSettings});
    EXPECT_EQ(opened.status.code, 0) << opened.standard_error;
    EXPECT_TRUE(eventually([&] { return ax.is_process_trusted(false); }));

    std::vector<Seen> seen;
    walk(ax, app, seen);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().role, "AXApplication");
    ElementRef field = find(seen, "AXTextField", "Name of charity");
    ElementRef box = find(seen, "AXCheckBox", "Items");
    ElementRef button = find(seen, "AXButton", "Continue");
    ASSERT_TRUE(field && box && button);
    // What came over the socket is what the model shows.
    auto first = record(ax, pid);
    ASSERT_TRUE(first["screens"].is_array() && first["screens"].size() == 1);
    // Retains and releases travel with later requests, yet the target's count is exact when it
    // is asked: a reference per element seen, the application's own, and the three just taken.
    EXPECT_EQ(first.at("counters").at("liveReferences").get<std::int64_t>(),
              static_cast<std::int64_t>(seen.size()) + 1 + 3);
    EXPECT_TRUE(find(seen, "AXHeading", first.at("screens").at(0).at("heading").get<std::string>()));
    EXPECT_EQ(ax.set_bool_attribute(field, "AXFocused", true), AXError::Success);

    // Paste and Tab through PATH: the field holds the pasteboard's text.
    auto paste = run("osascript", {"-e", kPasteScript});
    EXPECT_EQ(paste.status.code, 0) << paste.standard_error;
    EXPECT_EQ(run("osascript", {"-e", kTabScript}).status.code, 0);
    EXPECT_EQ(run("osascript", {"-e", kEscapeScript}).status.code, 0);
    EXPECT_EQ(text(ax.copy_attribute(field, "AXValue")), "Red Cross");

    // A click posted as a down/up pair at the box's centre lands on the frontmost target.
    auto position = ax.copy_attribute(box, "AXPosition");
    auto size = ax.copy_attribute(box, "AXSize");
    ASSERT_TRUE(std::holds_alternative<platform::Point>(position.value));
    ASSERT_TRUE(std::holds_alternative<platform::Size>(size.value));
    auto p = std::get<platform::Point>(position.value);
    auto s = std::get<platform::Size>(size.value);
    platform::Point centre{p.x + s.width * 0.5, p.y + s.height * 0.5};
    auto source = mouse.create_source(platform::EventSourceState::HIDSystem);
    ASSERT_TRUE(source);
    auto down = mouse.create_mouse_event(*source, platform::MouseEventType::LeftMouseDown, centre,
                                         platform::MouseButton::Left);
    auto up = mouse.create_mouse_event(*source, platform::MouseEventType::LeftMouseUp, centre,
                                       platform::MouseButton::Left);
    ASSERT_TRUE(down && up);
    mouse.post(platform::EventTap::HID, *down);
    mouse.post(platform::EventTap::HID, *up);
    auto ticked = ax.copy_attribute(box, "AXValue");
    EXPECT_EQ(ticked.error, AXError::Success);
    auto* tick = std::get_if<std::int64_t>(&ticked.value);
    ASSERT_TRUE(tick);
    EXPECT_EQ(*tick, 1);

    // A press moves on; references into the old screen then answer "invalid element".
    EXPECT_EQ(ax.perform_action(button, "AXPress"), AXError::Success);
    EXPECT_TRUE(eventually(
        [&] { return ax.copy_attribute(field, "AXValue").error == AXError::InvalidUIElement; }));
    EXPECT_TRUE(eventually([&] {
      seen.clear();
      walk(ax, app, seen);
      return static_cast<bool>(find(seen, "AXHeading", "Your charities and donations"));
    }));
    EXPECT_EQ(ax.perform_action(field, "AXPress"), AXError::InvalidUIElement);
  }

  // A client that goes away without releasing leaves nothing behind on the target.
  {
    auto socket = connect_unix(socket_path(dir_, pid));
    ASSERT_TRUE(socket);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    MessageWriter app;
    app.u8(static_cast<std::uint8_t>(AxOp::App)).u64(0).f64(0).u32(0);
    ASSERT_TRUE(send_frame(socket->get(), app.bytes(), deadline));
    ASSERT_TRUE(receive_frame(socket->get(), deadline));
  }

  // Revealing a file prints nothing and succeeds; both calls of open were logged.
  auto reveal = run("open", {"-R", record_file.string()});
  EXPECT_EQ(reveal.status.code, 0);
  EXPECT_EQ(reveal.standard_output, "");
  std::ifstream log(dir_ / kOpenLogFile);
  std::vector<std::string> calls;
  for (std::string line; std::getline(log, line);) calls.push_back(line);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NE(calls[1].find("\"-R\""), std::string::npos);

  // Every reference was given back: none alive on either side.
  EXPECT_EQ(ax.live_handles(), 0u);
  EXPECT_TRUE(eventually([&] {
    auto r = record(ax, pid);
    return r.at("counters").at("liveReferences").get<std::int64_t>() == 0;
  }));
  auto last = record(ax, pid);
  EXPECT_GT(last.at("counters").at("accessibilityRequests").get<std::int64_t>(), 0);
  const auto& left = last.at("screens").at(0);
  EXPECT_EQ(left.at("fields").at("Name of charity"), "Red Cross");
  EXPECT_EQ(left.at("checkBoxes").at("Items"), 1);
  EXPECT_FALSE(left.at("leftAt").is_null());
  ASSERT_TRUE(last["buttons"].is_array() && last["buttons"].size() >= 1);
  EXPECT_EQ(last.at("buttons").at(0).at("title"), "Continue");

  // It ends cleanly on SIGTERM, takes its socket away and leaves its record.
  EXPECT_EQ(stop(pid), 0);
  EXPECT_FALSE(fs::exists(socket_path(dir_, pid)));
  auto written = read_whole_file(record_file);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find("\"Name of charity\":\"Red Cross\""), std::string::npos);
}

TEST_F(SimulatedDesktopProcesses, ReferencesOfAnEndedTargetStayInvalidAfterANewOneStarts) {
  RemoteAccessibility ax;
  // No target behind a pid: its application element cannot complete anything.
  ElementRef none = ax.create_application(::getpid());
  EXPECT_EQ(ax.copy_attribute(none, "AXRole").error, AXError::CannotComplete);

  pid_t first = start_target({"--scenario", scenario_.string()});
  ElementRef old_app = ax.create_application(first);
  std::vector<Seen> seen;
  walk(ax, old_app, seen);
  ElementRef old_button = find(seen, "AXButton", "Continue");
  ASSERT_TRUE(old_button);
  EXPECT_EQ(stop(first), 0);
  EXPECT_NE(ax.perform_action(old_button, "AXPress"), AXError::Success);

  pid_t second = start_target({"--scenario", scenario_.string()});
  ElementRef app = ax.create_application(second);
  EXPECT_EQ(text(ax.copy_attribute(app, "AXRole")), "AXApplication");
  EXPECT_EQ(ax.copy_attribute(old_button, "AXTitle").error, AXError::InvalidUIElement);
  seen.clear();
  old_app = ElementRef();
  old_button = ElementRef();
}

// The desktop's pasteboard holds items with their types; the stand-in tools share its first
// item's plain text, as the real ones do, and every change counts.
TEST_F(SimulatedDesktopProcesses, ThePasteboardHoldsItemsThatTheToolsShare) {
  DesktopPasteboard pasteboard(dir_);
  EXPECT_EQ(pasteboard.change_count(), 0);
  const platform::PasteboardContents copied{
      {platform::PasteboardItem{{{"public.rtf", "{\\rtf1 Bold}"}, {"public.utf8-plain-text", "Bold"}}},
       platform::PasteboardItem{{{"public.png", std::string("\x89PNG\0\0", 6)}}}}};
  ASSERT_TRUE(pasteboard.write(copied));
  EXPECT_EQ(pasteboard.change_count(), 1);
  auto read = pasteboard.read(1000);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->contents, copied);
  EXPECT_EQ(read->change_count, 1);
  EXPECT_EQ(run("pbpaste", {}).standard_output, "Bold");

  // A person's or a script's view of it.
  auto shown = run((build_dir() / "tools/sim/korvane-sim-pasteboard").string(), {"show"});
  EXPECT_EQ(shown.standard_output,
            "1 public.rtf 12 " + digest::hex(digest::sha256("{\\rtf1 Bold}")) + "\n"
            "1 public.utf8-plain-text 4 " + digest::hex(digest::sha256("Bold")) + "\n"
            "2 public.png 6 " + digest::hex(digest::sha256(std::string("\x89PNG\0\0", 6))) + "\n");

  EXPECT_EQ(run("pbcopy", {}, std::string("Red Cross")).status.code, 0);
  EXPECT_EQ(pasteboard.change_count(), 2);
  read = pasteboard.read(1000);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->contents, platform::PasteboardContents::of_text("Red Cross"));

  // Within a bound, and empty.
  ASSERT_TRUE(pasteboard.write(copied));
  read = pasteboard.read(8);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->left_out.size(), 2u);
  ASSERT_TRUE(pasteboard.write({}));
  EXPECT_EQ(run("pbpaste", {}).standard_output, "");
  EXPECT_EQ(pasteboard.change_count(), 4);
}

}  // namespace
}  // namespace korvane::sim_client
