#include "engine_fixture.hpp"

#include <stdlib.h>  // mkdtemp on glibc
#include <unistd.h>  // mkdtemp on macOS

#include <fstream>
#include <sstream>

#include "support/json_parse.hpp"

namespace korvane::executor::testing {

namespace {

constexpr std::string_view kEngineTarget = " korvane_lib::automation::executor: ";

}  // namespace

std::string Row::brief() const {
  std::string text = std::to_string(charity_index) + " " + charity_name + " " +
                     std::to_string(screen_index) + " " + status;
  if (message) text += " | " + *message;
  return text;
}

void RecordingSink::emit(const std::string& event, const std::string& payload) {
  events.push_back(event);
  payloads.push_back(payload);
  auto parsed = json::parse(payload);
  if (!parsed || !parsed->is_object()) {
    rows.push_back(Row{});
    return;
  }
  const nlohmann::json& d = *parsed;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = d.find(key);
    if (it == d.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto count = [&](const char* key) {
    auto it = d.find(key);
    return it == d.end() ? 0 : json::as_uint64(*it).value_or(0);
  };
  Row row;
  row.charity_index = count("charityIndex");
  row.charity_name = text("charityName").value_or("");
  row.screen_index = count("screenIndex");
  row.screen_name = text("screenName").value_or("");
  row.total_charities = count("totalCharities");
  row.total_screens = count("totalScreens");
  row.status = text("status").value_or("");
  row.message = text("message");
  rows.push_back(row);
  Row key = row;
  key.message.reset();
  if (auto hook = hooks.find(key.brief()); hook != hooks.end()) hook->second();
}

std::vector<std::string> RecordingSink::briefs() const {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.brief());
  return out;
}

Result<platform::RunOutput> FailingActivation::run(const std::string& program,
                                                   const std::vector<std::string>& args,
                                                   const platform::RunOptions& options) {
  if (enabled && program == "osascript" && args.size() == 2 &&
      args[1].find("set frontmost") != std::string::npos) {
    platform::RunOutput out;
    out.status.exited = true;
    out.status.code = 1;
    out.standard_error = "execution error: System Events got an error: Access not allowed. (-1719)";
    return out;
  }
  return inner_.run(program, args, options);
}

guide::Action type(std::string label, std::string value) {
  guide::Action a;
  a.type = guide::ActionType::Type;
  a.field_label = std::move(label);
  a.value = std::move(value);
  return a;
}

guide::Action click(std::optional<std::string> target) {
  guide::Action a;
  a.type = guide::ActionType::Click;
  a.target = std::move(target);
  return a;
}

guide::Screen screen(std::string name, std::vector<guide::Action> actions,
                     std::optional<std::string> notes) {
  return guide::Screen{std::move(name), std::move(actions), std::move(notes)};
}

guide::Guide guide_of(std::vector<guide::Charity> charities) {
  guide::Guide g;
  g.version = "1.0";
  g.year = 2025;
  g.total_charities = charities.size();
  for (const auto& c : charities) g.total_screens += c.screens.size();
  g.charities = std::move(charities);
  return g;
}

sim::TargetBuilder donation_flow() {
  sim::TargetBuilder b;
  b.frontmost()
      .screen(kName)
      .text_field("Name of charity")
      .button("Continue")
      .screen(kAmount)
      .text_field("Amount")
      .button("Continue")
      .screen(kList)
      .button("Add another charity", kName);
  return b;
}

guide::Charity donation(std::string name, std::string amount) {
  guide::Charity c;
  c.charity_name = name;
  c.screens = {screen(kName, {type("Name of charity", name), click()}, "Enter the charity's name"),
               screen(kAmount, {type("Amount", std::move(amount)), click()}),
               screen(kList, {click("Add another charity")})};
  return c;
}

Harness::Harness(sim::DesktopDef def, Backends backends)
    : desktop(std::move(def)),
      clock(desktop),
      processes(desktop.processes()),
      platform{backends.accessibility ? *backends.accessibility : desktop.accessibility(),
               backends.mouse ? *backends.mouse : desktop.mouse(), processes, clock,
               desktop.paths(), desktop.own_window(), desktop.pasteboard()} {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "korvane-engine-XXXXXX").string();
  exe_dir_ = mkdtemp(pattern.data());
  desktop.set_executable_path(exe_dir_ / "korvane");
}

Harness::Harness(sim::TargetDef target, Backends backends)
    : Harness(
          [&] {
            sim::DesktopDef def;
            def.targets.push_back(std::move(target));
            return def;
          }(),
          backends) {}

Harness::~Harness() {
  std::error_code ec;
  std::filesystem::permissions(exe_dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(exe_dir_, ec);
}

ExecutionResult Harness::run(const guide::Guide& guide,
                             const std::optional<std::vector<std::uint64_t>>& selection) {
  last = execute_guide(guide, selection, cancel, sink, platform);
  ExecutionResult summary = last;
  summary.charities_entered.clear();
  summary.entries.clear();
  return summary;
}

std::vector<std::string> Harness::engine_log() {
  std::vector<std::string> out;
  for (const auto& line : logs.lines()) {
    const auto at = line.find(kEngineTarget);
    if (at == std::string::npos || line.empty() || line.front() != '[') continue;
    const std::string level = line.substr(1, line.find(']') - 1);
    out.push_back(level + " " + line.substr(at + kEngineTarget.size()));
  }
  return out;
}

std::vector<std::string> Harness::engine_log_without_waits() {
  std::vector<std::string> out;
  for (auto& line : engine_log()) {
    if (line.find("wait_for_screen: ") == std::string::npos) out.push_back(std::move(line));
  }
  return out;
}

std::string Harness::bundle_text(const ExecutionResult& result) const {
  if (!result.debug_bundle_dir) return "<no bundle>";
  std::ifstream in(std::filesystem::path(*result.debug_bundle_dir) / "error.txt",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Harness::visits() {
  std::vector<std::string> out;
  for (const auto& v : desktop.world().record().screens) {
    std::string text = v.heading.empty() ? "(no heading)" : v.heading;
    if (!v.fields.empty()) {
      text += " [";
      for (std::size_t i = 0; i < v.fields.size(); ++i) {
        if (i > 0) text += ", ";
        text += v.fields[i].first + "=" + v.fields[i].second;
      }
      text += "]";
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> Harness::pressed_buttons() {
  std::vector<std::string> out;
  for (const auto& b : desktop.world().record().buttons) {
    out.push_back(b.screen + ": " + b.title + (b.ignored ? " (ignored)" : ""));
  }
  return out;
}

void Harness::show(const std::string& heading_or_id) {
  desktop.world().show_screen(desktop.pid(), heading_or_id);
}

}  // namespace korvane::executor::testing
