// What a run knows it entered: the record of every action it carried out, and the charities
// entered to their end, never one it is not sure of.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "automation/common/value_rules.hpp"
#include "engine_fixture.hpp"
#include "sim/mirror.hpp"
#include "sim/sample_guide.hpp"

namespace korvane::executor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// Three charities with distinct names, so a list of entered names shows which ones a run finished.
// Each goes through three screens (name, amount, list), and their indexes in the progress records
// count from 0.
const guide::Guide kThree = guide_of(
    {donation("Red Cross", "250"), donation("Food Bank", "75"), donation("Library", "40")});

// Keeps the order in which the run entered them, which follows the selection and can differ from
// the guide's order.
std::vector<std::string> entered_names(const ExecutionResult& result) {
  std::vector<std::string> names;
  for (const auto& c : result.charities_entered) names.push_back(c.charity_name);
  return names;
}

// "charity | screen | action | field | guide -> typed / shown"
std::vector<std::string> rows(const ExecutionResult& result) {
  std::vector<std::string> out;
  for (const auto& e : result.entries) {
    // An absent optional becomes "-", while a present but empty one would print as nothing, so the
    // expectations can tell the two apart.
    out.push_back(e.charity_name + " | " + e.screen_name + " | " + e.action + " | " + e.field +
                  " | " + e.guide_value.value_or("-") + " -> " + e.typed.value_or("-") + " / " +
                  e.shown.value_or("-"));
  }
  return out;
}

TEST(EntryRecord, ACleanRunRecordsEveryActionAndEntersEveryCharity) {
  // The date and currency formats make a field show something other than what was typed, so the
  // typed and shown columns can't both be filled from one value.
  Harness h(sim::TargetBuilder()
                .frontmost()
                .screen(kName)
                .text_field("Name of charity")
                .text_field("Date of donation")
                .format(sim::FieldFormat::Date)
                .popup("State", {"Oregon", "Washington"})
                .check_box("Items")
                .button("Continue")
                .screen(kAmount)
                .text_field("Amount")
                .format(sim::FieldFormat::Currency)
                .button("Continue")
                .screen(kList)
                .button("Add another charity", kName)
                .build());
  // A four-digit amount brings in the thousands separator: 1250 is typed and 1,250.00 is read
  // back.
  guide::Charity red = donation("Red Cross", "1250");
  red.charity_id = "chr_1";
  // Replaces the actions of the first screen alone; the amount and list screens stay as donation()
  // made them. The values are chosen so that guide and typed text differ: the quotes are dropped,
  // 01/15/2025 is typed as 01152025, and "wa" picks Washington.
  red.screens[0].actions = {type("Name of charity", "Red \"Cross\""),
                            type("Date of donation", "01/15/2025"),
                            {guide::ActionType::Select, "State", "wa", std::nullopt},
                            {guide::ActionType::Check, std::nullopt, std::nullopt, "Items"},
                            click()};
  const guide::Guide guide = guide_of({donation("Food Bank", "75"), red});
  // Selects against guide order, so the two indexes differ: Red Cross is at 1 in the guide but is
  // run first, which gives guide_index 1 and charity_index 0 below.
  const ExecutionResult result = h.run(guide, std::vector<std::uint64_t>{1, 0});
  ASSERT_EQ(result.error, std::nullopt);

  const auto& record = h.last;
  EXPECT_THAT(entered_names(record), ElementsAre("Red Cross", "Food Bank"));
  EXPECT_EQ(record.charities_entered[0].guide_index, 1u);
  EXPECT_EQ(record.charities_entered[0].charity_index, 0u);
  EXPECT_EQ(record.charities_entered[0].charity_id, std::optional<std::string>("chr_1"));
  EXPECT_THAT(record.charities_entered[1].entered_at,
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  // The value rules' text is what was typed; what the field showed is read back, not assumed.
  EXPECT_THAT(
      rows(record),
      ElementsAre(
          "Red Cross | " + std::string(kName) +
              " | type | Name of charity | Red \"Cross\" -> Red Cross / Red Cross",
          "Red Cross | " + std::string(kName) +
              " | type | Date of donation | 01/15/2025 -> 01152025 / 01/15/2025",
          "Red Cross | " + std::string(kName) + " | select | State | wa -> Washington / Washington",
          "Red Cross | " + std::string(kName) + " | check | Items | - -> ticked / -",
          "Red Cross | " + std::string(kName) + " | click | Continue | - -> - / -",
          "Red Cross | " + std::string(kAmount) + " | type | Amount | 1250 -> 1250 / 1,250.00",
          "Red Cross | " + std::string(kAmount) + " | click | Continue | - -> - / -",
          "Red Cross | " + std::string(kList) + " | click | Add another charity | - -> - / -",
          "Food Bank | " + std::string(kName) +
              " | type | Name of charity | Food Bank -> Food Bank / Food Bank",
          "Food Bank | " + std::string(kName) + " | click | Continue | - -> - / -",
          "Food Bank | " + std::string(kAmount) + " | type | Amount | 75 -> 75 / 75.00",
          "Food Bank | " + std::string(kAmount) + " | click | Continue | - -> - / -",
          "Food Bank | " + std::string(kList) + " | click | Add another charity | - -> - / -"));
  for (const auto& e : record.entries) EXPECT_FALSE(e.time.empty());

  // The record that ends an attempt carries what it carried out; the others carry nothing.
  ASSERT_EQ(h.sink->rows.size(), 12u);
  // Two charities with three screens each, and a starting and an ending record per screen, make
  // the 12. Screen s of the first charity starts at 2s and ends at 2s + 1, so payload 0 is the
  // start of the name screen and payload 3 the end of the amount screen.
  EXPECT_THAT(h.sink->payloads[0], HasSubstr("\"entries\":[]"));
  EXPECT_THAT(h.sink->payloads[3],
              HasSubstr("\"action\":\"type\",\"field\":\"Amount\",\"guideValue\":\"1250\","
                        "\"typed\":\"1250\",\"shown\":\"1,250.00\""));
}

TEST(EntryRecord, OnlyCharitiesFinishedWithoutDoubtAreEntered) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> arrange;
    std::vector<std::string> entered;
  };
  // The first stop comes with the record that ends Red Cross's last screen (index 2), so that
  // charity still counts. The second comes when Food Bank's name screen is done but its amount
  // screen is just starting, so Food Bank doesn't. After the doubtful screen the run goes on,
  // which is why Library is entered and Food Bank alone is missing.
  const Case cases[] = {
      {"a stop between charities",
       [](Harness& h) { h.on("0 Red Cross 2 completed", [&h] { h.cancel = true; }); },
       {"Red Cross"}},
      {"a failure at the second charity",
       [](Harness& h) { h.on("1 Food Bank 1 starting", [&h] { h.cancel = true; }); },
       {"Red Cross"}},
      {"a screen left in doubt (a race never caught up)",
       [](Harness& h) {
         // Shared ownership keeps the flag alive after this arranging lambda returns, since the
         // hook runs later, during the run.
         auto once = std::make_shared<bool>(false);
         h.on("1 Food Bank 1 starting", [&h, once] {
           // Hooks run each time their record is sent, so the exchange lets the jump to the list
           // screen be scheduled just once, even if the screen is started again.
           if (!std::exchange(*once, true)) h.clock.after(1ms, [&h] { h.show(kList); });
         });
       },
       {"Red Cross", "Library"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case, because the stop flag, the hooks and the target's current screen
    // would otherwise carry over.
    Harness h(donation_flow().build());
    c.arrange(h);
    h.run(kThree);
    EXPECT_EQ(entered_names(h.last), c.entered);
  }
}

// Told at once, before the next charity begins: a crash later in the run keeps what it knew.
TEST(EntryRecord, EachCharityIsToldAsSoonAsItIsEntered) {
  Harness h(donation_flow().build());
  h.on("1 Food Bank 1 starting", [&] { h.cancel = true; });
  std::vector<std::pair<std::string, std::size_t>> told;  // name, records sent by then
  // Calls the engine directly to pass the callback, so h.last isn't filled here.
  execute_guide(kThree, std::nullopt, h.cancel, h.sink, h.platform, [&](const CharityEntered& c) {
    // Notes how many records had gone out when the callback ran. Red Cross's three screens send 6;
    // a count of 7 would mean Food Bank had already begun.
    told.emplace_back(c.charity_name, h.sink->rows.size());
  });
  EXPECT_THAT(told, ElementsAre(std::make_pair(std::string("Red Cross"), 6u)));
}

TEST(EntryRecord, ActionsOfAFailedCharityStayInTheRecordButItIsNotEntered) {
  Harness h(donation_flow().build());
  // By this record Food Bank's first screen is finished, so its typed name must already be in the
  // entries.
  h.on("1 Food Bank 1 starting", [&] { h.cancel = true; });
  h.run(kThree);
  EXPECT_THAT(entered_names(h.last), ElementsAre("Red Cross"));
  // The name typed into the second charity was typed: the user must know it.
  EXPECT_THAT(rows(h.last), ::testing::Contains("Food Bank | " + std::string(kName) +
                                                " | type | Name of charity | Food Bank -> "
                                                "Food Bank / Food Bank"));
}

// Every value the sample guide types is in its run's record, as typed and as read back.
TEST(EntryRecord, TheSampleGuidesRunRecordsEveryValueTyped) {
  const auto g = sim::testing::sample_guide();
  sim::MirrorOptions options;
  options.frontmost = true;
  Harness h(sim::mirror_target(g, options));
  ASSERT_FALSE(h.run(g).error.has_value());
  EXPECT_EQ(h.last.charities_entered.size(), g.charities.size());
  // Built in guide order, which is also the run's order as no selection is given.
  std::vector<std::string> expected;
  for (const auto& charity : g.charities) {
    for (const auto& screen : charity.screens) {
      for (const auto& action : screen.actions) {
        if (action.type != guide::ActionType::Type) continue;
        expected.push_back(charity.charity_name + " | " + screen.screen_name + " | " +
                           action.field_label.value_or("") + " | " + action.value.value_or(""));
      }
    }
  }
  std::vector<std::string> typed;
  for (const auto& e : h.last.entries) {
    if (e.action != "type") continue;
    typed.push_back(e.charity_name + " | " + e.screen_name + " | " + e.field + " | " +
                    e.guide_value.value_or(""));
    // Stops the test here if either value is absent, as the next line dereferences both.
    ASSERT_TRUE(e.typed && e.shown) << e.field;
    // Compared by the value rules and not as equal strings, because a field may reformat what was
    // typed.
    EXPECT_TRUE(common::values_match(*e.typed, *e.shown)) << e.field << ": " << *e.shown;
  }
  // Without this, a guide with nothing to type would pass by comparing two empty lists.
  EXPECT_FALSE(expected.empty());
  // Compares whole sequences, so a missing, repeated or reordered entry fails too.
  EXPECT_EQ(typed, expected);
}

// With no screen to fail, such a charity could pass as finished; it must not be reported as
// entered.
TEST(EntryRecord, ACharityWithoutScreensEntersNothing) {
  Harness h(donation_flow().build());
  guide::Charity empty;
  empty.charity_name = "Nothing";
  h.run(guide_of({empty}));
  EXPECT_THAT(h.last.charities_entered, IsEmpty());
  EXPECT_THAT(h.last.entries, IsEmpty());
}

}  // namespace
}  // namespace korvane::executor::testing
