// What a simulated target program answers, request by request, without a socket: what it counts,
// which answers it holds back by the latency, and the reference changes a client gathers.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim_client/desktop_dir.hpp"
#include "platform/sim_client/remote_own_window.hpp"
#include "sim/sim.hpp"
#include "sim/target_server.hpp"
#include "support/json_parse.hpp"

namespace korvane::sim {
namespace {

using namespace std::chrono_literals;

using sim_client::AxOp;
using sim_client::MessageReader;
using sim_client::MessageWriter;
using RefChanges = std::vector<std::pair<ElementId, std::int64_t>>;

// The start of an accessibility request as a client writes it; the op's fields follow.
MessageWriter request(AxOp op, ElementId id, const RefChanges& changes = {}) {
  MessageWriter out;
  out.u8(static_cast<std::uint8_t>(op)).u64(id).f64(0).u32(static_cast<std::uint32_t>(changes.size()));
  for (const auto& [changed, by] : changes) out.u64(changed).i64(by);
  return out;
}

std::string copy_request(ElementId id, const std::vector<std::string>& attributes,
                         const RefChanges& changes = {}) {
  MessageWriter out = request(AxOp::Copy, id, changes);
  out.u32(static_cast<std::uint32_t>(attributes.size()));
  for (const auto& a : attributes) out.text(a);
  return out.take();
}

// A copy's answer as the client reads it: the request's error, else each attribute's.
struct CopyAnswer {
  platform::AXError error = platform::AXError::Failure;
  std::vector<std::pair<platform::AXError, sim_client::WireValue>> results;
};

struct Served {
  Served() : world([] {
      DesktopDef def;
      def.request_latency = 100us;
      def.targets.push_back(TargetBuilder().pid(4312).screen("S").button("Continue").build());
      return def;
    }()), server(world, 4312, "TurboTax (test)") {}

  nlohmann::json ask(const std::string& request, std::chrono::nanoseconds* delay = nullptr) {
    auto reply = server.handle(request, held);
    if (delay) *delay = reply.delay;
    auto doc = json::parse(reply.body);
    EXPECT_TRUE(doc) << reply.body;
    return doc ? *doc : nlohmann::json();
  }
  // The answer past its status; nothing when the request was refused.
  std::optional<std::string> ask_binary(const std::string& request,
                                        std::chrono::nanoseconds* delay = nullptr) {
    auto reply = server.handle(request, held);
    if (delay) *delay = reply.delay;
    MessageReader in(reply.body);
    if (in.u8() != sim_client::kAnswered) return std::nullopt;
    return reply.body.substr(1);
  }
  ElementId app(std::chrono::nanoseconds* delay = nullptr) {
    const auto answer = ask_binary(request(AxOp::App, 0).take(), delay).value_or("");
    MessageReader in(answer);
    const ElementId id = in.u64();
    EXPECT_TRUE(in.done());
    return id;
  }
  CopyAnswer copy(const std::string& request, std::chrono::nanoseconds* delay = nullptr) {
    CopyAnswer out;
    const auto answer = ask_binary(request, delay).value_or("");
    MessageReader in(answer);
    out.error = static_cast<platform::AXError>(in.i32());
    if (out.error == platform::AXError::Success) {
      out.results.resize(in.count(5));
      for (auto& [error, value] : out.results) {
        error = static_cast<platform::AXError>(in.i32());
        value = in.value();
      }
    }
    EXPECT_TRUE(in.done());
    return out;
  }
  std::vector<ElementId> children(ElementId id) {
    auto answer = copy(copy_request(id, {"AXChildren"}));
    EXPECT_EQ(answer.results.size(), 1u);
    if (answer.results.empty()) return {};
    return std::get<std::vector<std::uint64_t>>(answer.results[0].second);
  }
  std::int64_t live() { return world.counters().live_references; }

  World world;
  TargetServer server;
  std::map<ElementId, long> held;
};

TEST(TargetServer, ACopyIsOneRequestAndTheApplicationElementIsNone) {
  Served s;
  std::chrono::nanoseconds delay{};
  const ElementId app = s.app(&delay);
  EXPECT_EQ(delay, 0ns) << "making the application element sends nothing to it";
  EXPECT_EQ(s.world.counters().accessibility_requests, 0u);

  auto answer = s.copy(copy_request(app, {"AXRole", "AXTitle", "AXHelp", "AXChildren"}), &delay);
  EXPECT_EQ(answer.error, platform::AXError::Success);
  ASSERT_EQ(answer.results.size(), 4u);
  EXPECT_EQ(answer.results[0].second, sim_client::WireValue(std::string("AXApplication")));
  EXPECT_EQ(answer.results[2].first, platform::AXError::AttributeUnsupported);
  EXPECT_EQ(s.world.counters().accessibility_requests, 1u);
  EXPECT_EQ(delay, 100us);
}

TEST(TargetServer, GatheredReferenceChangesApplyBeforeTheRequest) {
  Served s;
  const ElementId app = s.app();
  const auto windows = s.children(app);
  ASSERT_EQ(windows.size(), 2u);  // the window and the menu bar
  EXPECT_EQ(s.live(), 3);

  // A release of the menu bar, two more retains of the window, and an id this client never held.
  EXPECT_TRUE(s.ask_binary(request(AxOp::Refs, 0, {{windows[1], -1}, {windows[0], 2}, {999999, -4}}).take()));
  EXPECT_EQ(s.live(), 4);
  EXPECT_EQ(s.world.counters().over_releases, 0u);

  // Malformed requests are refused whole: none of their changes is made.
  const std::string truncated = request(AxOp::Refs, 0, {{windows[0], -1}}).take();
  MessageWriter unknown_op;
  unknown_op.u8(9).u64(0).f64(0).u32(0);
  MessageWriter bad_bool = request(AxOp::SetBool, windows[0], {{windows[0], -1}});
  bad_bool.text("AXFocused").u8(2);
  for (const std::string& bad :
       {request(AxOp::Refs, 0, {{windows[0], -(1 << 30)}}).take(),
        truncated.substr(0, truncated.size() - 1), truncated + "x", unknown_op.take(),
        bad_bool.take(), copy_request(app, {"AXRole"}, {{windows[0], -1}}).substr(0, 40)}) {
    EXPECT_FALSE(s.ask_binary(bad)) << bad.size();
  }
  EXPECT_EQ(s.live(), 4);

  // With a request: applied first, so the released application element is no longer usable.
  auto answer = s.copy(copy_request(app, {"AXRole"}, {{app, -1}}));
  EXPECT_EQ(answer.error, platform::AXError::InvalidUIElement);
  EXPECT_EQ(s.live(), 3);

  EXPECT_TRUE(s.ask_binary(request(AxOp::Refs, 0, {{windows[0], -3}}).take()));
  EXPECT_EQ(s.live(), 0);
  EXPECT_TRUE(s.held.empty());
}

// The application's window is where the desktop's directory says; a click that lands on it tells
// the desktop that the target is no longer in front.
TEST(TargetServer, ClicksFollowTheApplicationsWindowInTheDesktopsDirectory) {
  Served s;
  std::string pattern = (std::filesystem::temp_directory_path() / "korvane-served-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::filesystem::path dir = pattern;
  s.server.set_desktop(dir);
  s.world.bring_to_front(4312);
  ASSERT_TRUE(sim_client::write_frontmost(dir, 4312));
  auto click = [&](double x, double y) {
    for (const char* type : {"down", "up"})
      s.ask(R"({"op":"mouse","type":")" + std::string(type) + R"(","x":)" + std::to_string(x) +
            R"(,"y":)" + std::to_string(y) + "}");
  };
  // Continue lies at 120, 168, 120 by 28.
  sim_client::RemoteOwnWindow own(dir);
  own.report(platform::Rect{{150, 150}, {480, 720}});
  EXPECT_EQ(own.frame(), (platform::Rect{{150, 150}, {480, 720}}));
  EXPECT_EQ(sim_client::read_app_window(dir)->pid, ::getpid());
  click(180, 182);
  EXPECT_TRUE(s.world.record().buttons.empty());
  EXPECT_EQ(s.world.counters().lost_clicks, 1u);
  EXPECT_EQ(sim_client::read_frontmost(dir), ::getpid()) << "our application came to the front";

  // A window a target program placed has an owner nobody knows: nothing is in front then.
  ASSERT_TRUE(sim_client::write_app_window(dir, sim_client::AppWindow{0, {{100, 100}, {100, 100}}}));
  s.world.bring_to_front(4312);
  click(180, 182);
  EXPECT_FALSE(sim_client::read_frontmost(dir).has_value());
  EXPECT_FALSE(s.world.frontmost().has_value());

  own.report(std::nullopt);
  EXPECT_FALSE(own.frame().has_value());
  s.world.bring_to_front(4312);
  click(180, 182);
  ASSERT_EQ(s.world.record().buttons.size(), 1u) << "with the window gone the click reaches Continue";
  EXPECT_EQ(s.world.counters().lost_clicks, 2u);

  for (const char* bad : {"", "12 1 2 3", "x 1 2 3 4", "1 1 2 -3 4", "1 1,5 2 3 4", "-1 1 2 3 4"}) {
    std::ofstream(dir / sim_client::kAppWindowFile) << bad;
    EXPECT_FALSE(sim_client::read_app_window(dir).has_value()) << bad;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvane::sim
