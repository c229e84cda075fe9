// What a simulated target program answers, request by request, without a socket: what it counts
// and which answers it holds back by the latency.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include "sim/sim.hpp"
#include "sim/target_server.hpp"

namespace korvane::sim {
namespace {

using namespace std::chrono_literals;

struct Served {
  Served() : world([] {
      DesktopDef def;
      def.request_latency = 100us;
      def.targets.push_back(TargetBuilder().pid(4312).screen("S").button("Continue").build());
      return def;
    }()), server(world, 4312, "TurboTax (test)") {}

  rapidjson::Document ask(const std::string& request, std::chrono::nanoseconds* delay = nullptr) {
    auto reply = server.handle(request, held);
    if (delay) *delay = reply.delay;
    rapidjson::Document doc;
    doc.Parse(reply.body.c_str());
    return doc;
  }

  World world;
  TargetServer server;
  std::map<ElementId, long> held;
};

TEST(TargetServer, ACopyIsOneRequestAndTheApplicationElementIsNone) {
  Served s;
  std::chrono::nanoseconds delay{};
  const ElementId app = s.ask(R"({"op":"app"})", &delay)["id"].GetUint64();
  EXPECT_EQ(delay, 0ns) << "making the application element sends nothing to it";
  EXPECT_EQ(s.world.counters().accessibility_requests, 0u);

  auto doc = s.ask(R"({"op":"copy","id":)" + std::to_string(app) +
                       R"(,"attrs":["AXRole","AXTitle","AXHelp","AXChildren"]})",
                   &delay);
  ASSERT_EQ(doc["results"].Size(), 4u);
  EXPECT_STREQ(doc["results"][0]["value"]["v"].GetString(), "AXApplication");
  EXPECT_EQ(doc["results"][2]["err"].GetInt(), platform::code(platform::AXError::AttributeUnsupported));
  EXPECT_EQ(s.world.counters().accessibility_requests, 1u);
  EXPECT_EQ(delay, 100us);
}

}  // namespace
}  // namespace korvane::sim
