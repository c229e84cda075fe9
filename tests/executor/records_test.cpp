#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "automation/executor/executor.hpp"

namespace korvane::executor {
namespace {

TEST(ProgressRecordJson, CompactWithKeysInOrderAndNullForNoMessage) {
  ProgressUpdate update{2, "Red \"Cross\"", 1, "Tell us about the charity", 3, 4,
                        ProgressStatus::Starting, std::nullopt, {}};
  EXPECT_EQ(to_json(update),
            R"({"charityIndex":2,"charityName":"Red \"Cross\"","screenIndex":1,)"
            R"("screenName":"Tell us about the charity","totalCharities":3,"totalScreens":4,)"
            R"("status":"starting","message":null,"entries":[]})");

  update.message = "line one\nline two";
  const std::pair<ProgressStatus, std::string> words[] = {
      {ProgressStatus::Starting, "starting"},
      {ProgressStatus::Completed, "completed"},
      {ProgressStatus::Skipped, "skipped"},
      {ProgressStatus::Failed, "failed"}};
  for (const auto& [status, word] : words) {
    update.status = status;
    EXPECT_NE(to_json(update).find("\"status\":\"" + word + "\",\"message\":\"line one\\nline two\","),
              std::string::npos)
        << word;
  }
}

TEST(ResultRecordJson, CompactWithKeysInOrder) {
  EXPECT_EQ(to_json(ExecutionResult{3, 0, 3, std::nullopt, std::nullopt, {}, {}, {}}),
            R"({"succeeded":3,"failed":0,"total":3,"error":null,"debugBundleDir":null,)"
            R"("screensNotEntered":[],"charitiesEntered":[],"entries":[]})");
  EXPECT_EQ(to_json(ExecutionResult{1, 1, 3, "Automation stopped by user", "/opt/k/debug-bundles/17",
                                    {{0, "Red \"Cross\"", 2, "Amount", "Option 'A' not found\n"},
                                     {0, "Red \"Cross\"", 4, "Review", "passed over"}},
                                    {{1, 4, std::nullopt, "Oxfam", "2027-01-04T10:42:13Z"}},
                                    {{0, 2, "chr_1", "Red \"Cross\"", 2, "Amount", "select",
                                      "State", "wa", "Washington", std::nullopt,
                                      "2027-01-04T10:41:02Z"}}}),
            R"({"succeeded":1,"failed":1,"total":3,"error":"Automation stopped by user",)"
            R"("debugBundleDir":"/opt/k/debug-bundles/17","screensNotEntered":[)"
            R"({"charityIndex":0,"charityName":"Red \"Cross\"","screenIndex":2,"screenName":"Amount",)"
            R"("reason":"Option 'A' not found\n"},)"
            R"({"charityIndex":0,"charityName":"Red \"Cross\"","screenIndex":4,"screenName":"Review",)"
            R"("reason":"passed over"}],)"
            R"("charitiesEntered":[{"charityIndex":1,"guideIndex":4,"charityId":null,)"
            R"("charityName":"Oxfam","enteredAt":"2027-01-04T10:42:13Z"}],)"
            R"("entries":[{"charityIndex":0,"guideIndex":2,"charityId":"chr_1",)"
            R"("charityName":"Red \"Cross\"","screenIndex":2,"screenName":"Amount",)"
            R"("action":"select","field":"State","guideValue":"wa","typed":"Washington",)"
            R"("shown":null,"time":"2027-01-04T10:41:02Z"}]})");
}

class ThrowingSink final : public EventSink {
 public:
  void emit(const std::string& event, const std::string& payload) override {
    sent.emplace_back(event, payload);
    throw std::runtime_error("page gone");
  }
  std::vector<std::pair<std::string, std::string>> sent;
};

TEST(EmitProgress, SendsTheRecordAsTheProgressEventAndSurvivesAFailingSink) {
  auto sink = std::make_shared<ThrowingSink>();
  const ProgressUpdate update{0, "A", 0, "S", 1, 1, ProgressStatus::Completed, std::nullopt, {}};
  EXPECT_NO_THROW(emit_progress(sink, update));
  ASSERT_EQ(sink->sent.size(), 1u);
  EXPECT_EQ(sink->sent[0].first, "automation-progress");
  EXPECT_EQ(sink->sent[0].second, to_json(update));
  EXPECT_NO_THROW(emit_progress(nullptr, update));
}

// The first position that names no charity, or that comes a second time (its donation would be
// entered twice), is named.
TEST(CheckSelection, NamesTheFirstPositionOutsideTheGuideOrRepeated) {
  guide::Guide guide;
  guide.charities.resize(3);
  EXPECT_EQ(check_selection(guide, std::nullopt), std::nullopt);
  EXPECT_EQ(check_selection(guide, std::vector<std::uint64_t>{}), std::nullopt);
  EXPECT_EQ(check_selection(guide, std::vector<std::uint64_t>{2, 0, 1}), std::nullopt);
  EXPECT_EQ(check_selection(guide, std::vector<std::uint64_t>{1, 3, 7}),
            "Selected charity 3 is not in the guide (it has 3 charities)");
  EXPECT_EQ(check_selection(guide, std::vector<std::uint64_t>{2, 0, 2, 7}),
            "Selected charity 2 appears more than once in the selection");
  EXPECT_EQ(check_selection(guide, std::vector<std::uint64_t>{1, 9, 1}),
            "Selected charity 9 is not in the guide (it has 3 charities)");
  EXPECT_EQ(check_selection(guide::Guide{}, std::vector<std::uint64_t>{0}),
            "Selected charity 0 is not in the guide (it has 0 charities)");
}

}  // namespace
}  // namespace korvane::executor
