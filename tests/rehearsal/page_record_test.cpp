// The rehearsal's record from its page's messages: the simulated target's form, what each
// screen held when it was left, the presses, and messages it cannot read.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "page_record.hpp"

namespace korvane::rehearsal {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

const Clock::time_point t0{};

TEST(RehearsalRecord, FollowsScreensValuesAndPressesInTheTargetsForm) {
  PageRecord record(4312, t0);
  const std::vector<std::pair<Clock::duration, std::string>> messages = {
      {0s, R"({"kind":"loaded"})"},
      {1s, R"({"kind":"shown","screen":0,"heading":"Tell us"})"},
      {1s, R"({"kind":"values","screen":0,"fields":{"Name":""},"popups":{"State":""},"checkBoxes":{"Items":0},"radios":{}})"},
      {2s, R"({"kind":"values","screen":0,"fields":{"Name":"Goodwill"},"popups":{"State":"Oregon"},"checkBoxes":{"Items":1},"radios":{}})"},
      {3s, R"({"kind":"press","screen":"Tell us","title":"Continue","ignored":false,"byClick":true})"},
      {3s, R"({"kind":"left","screen":0,"fields":{"Name":"Goodwill"},"popups":{"State":"Oregon"},"checkBoxes":{"Items":1},"radios":{}})"},
      // Late values of a screen already left change nothing.
      {3s, R"({"kind":"values","screen":0,"fields":{"Name":"late"},"popups":{},"checkBoxes":{},"radios":{}})"},
      {4s, R"({"kind":"shown","screen":1,"heading":"Done?"})"},
      {4s, R"({"kind":"values","screen":1,"fields":{},"popups":{},"checkBoxes":{},"radios":{"Yes":1,"None of the above":0}})"},
  };
  for (const auto& [at, m] : messages) ASSERT_TRUE(record.take(m, t0 + at)) << m;

  const Json r = Json::parse(record.json(t0 + 5s));
  for (const char* key : {"screens", "buttons", "menuCommands", "applicationAttributes", "scripts", "tools",
                          "counters", "pasteboard", "trusted", "now"})
    EXPECT_TRUE(r.contains(key)) << key;
  ASSERT_EQ(r["screens"].size(), 2u);
  const Json& first = r["screens"][0];
  EXPECT_EQ(first["pid"], 4312);
  EXPECT_EQ(first["heading"], "Tell us");
  EXPECT_EQ(first["shownAt"], 1.0);
  EXPECT_EQ(first["leftAt"], 3.0);
  EXPECT_EQ(first["fields"], Json({{"Name", "Goodwill"}}));
  EXPECT_EQ(first["popups"], Json({{"State", "Oregon"}}));
  EXPECT_EQ(first["checkBoxes"], Json({{"Items", 1}}));
  const Json& second = r["screens"][1];
  EXPECT_EQ(second["screenIndex"], 1);
  EXPECT_TRUE(second["leftAt"].is_null()) << "still showing";
  EXPECT_EQ(second["radios"], Json({{"Yes", 1}, {"None of the above", 0}}));
  ASSERT_EQ(r["buttons"].size(), 1u);
  EXPECT_EQ(r["buttons"][0], Json({{"pid", 4312}, {"screen", "Tell us"}, {"title", "Continue"}, {"at", 3.0},
                                   {"ignored", false}, {"byClick", true}}));
  EXPECT_EQ(r["now"], 5.0);
}

TEST(RehearsalRecord, RefusesMalformedMessagesWhole) {
  PageRecord record(1, t0);
  ASSERT_TRUE(record.take(R"({"kind":"shown","screen":0,"heading":"A"})", t0));
  for (const char* m : {"not json", "[]", R"({"kind":"nonsense"})", R"({"kind":"shown","screen":-1,"heading":"A"})",
                        R"({"kind":"press","title":"Continue"})",
                        R"({"kind":"values","screen":0,"fields":{"Name":"x"},"popups":{},"checkBoxes":{"Items":"yes"},"radios":{}})"})
    EXPECT_FALSE(record.take(m, t0)) << m;
  const Json r = Json::parse(record.json(t0));
  EXPECT_EQ(r["screens"][0]["fields"], Json::object()) << "half a message changed the record";
  EXPECT_TRUE(r["buttons"].empty());
}

TEST(RehearsalRecord, ACommittedFieldIsAnsweredWithItsFormattedText) {
  PageRecord record(1, t0);
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"currency", "1250", R"(window.rehearsal.formatted("s0-e1", "1,250.00");)"},
      {"date", "01152025", R"(window.rehearsal.formatted("s0-e1", "01/15/2025");)"},
      {"currency", "a \"quote\"", R"(window.rehearsal.formatted("s0-e1", "a \"quote\"");)"},
  };
  for (const auto& [format, text, script] : cases) {
    const Json m = {{"kind", "commit"}, {"field", "s0-e1"}, {"text", text}, {"format", format}};
    auto event = record.take(m.dump(), t0);
    ASSERT_TRUE(event) << event.error();
    EXPECT_EQ(event->kind, PageEvent::Kind::Commit);
    EXPECT_EQ(answer_script(*event), script);
  }
}

}  // namespace
}  // namespace korvane::rehearsal
