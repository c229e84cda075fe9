// The marks of entered charities, the record of a run's entries as CSV, and their commands.
#include "lib/entry_marks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_fixture.hpp"
#include "lib/entry_record_csv.hpp"
#include "support/json_parse.hpp"
#include "support/json_text.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "korvane-marks-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

mode_t mode_of(const fs::path& p) {
  struct stat info {};
  ::lstat(p.c_str(), &info);
  return info.st_mode & 07777;
}

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

guide::Charity charity(std::string name, std::optional<std::string> id) {
  guide::Charity c;
  c.charity_name = std::move(name);
  c.charity_id = std::move(id);
  return c;
}

guide::Guide guide_of(std::uint32_t year, std::vector<guide::Charity> charities) {
  guide::Guide g;
  g.year = year;
  g.charities = std::move(charities);
  return g;
}

executor::CharityEntered entered(std::size_t guide_index, std::string at) {
  return {0, guide_index, std::nullopt, "", std::move(at)};
}

const guide::Guide kGuide =
    guide_of(2025, {charity("Red Cross", "chr_1"), charity("Food Bank", "chr_2"),
                    charity("Library", std::nullopt)});

TEST(EntryMarks, KeptPrivatelyAcrossInstancesAndMatchedByYearIdAndName) {
  TempDir tmp;
  const fs::path dir = tmp.path / "data";
  const mode_t old_mask = ::umask(0);
  {
    lib::EntryMarks marks(dir);
    ASSERT_TRUE(marks.mark(
        kGuide, {entered(0, "2027-01-04T10:42:00Z"), entered(2, "2027-01-04T10:43:00Z")}));
  }
  ::umask(old_mask);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(dir / lib::kEntryMarksFile), 0600u);
  // No amounts, nothing but what identifies the charity.
  EXPECT_THAT(contents(dir / lib::kEntryMarksFile), Not(HasSubstr("Value")));

  // A new instance (the next start) reads what the first kept.
  lib::EntryMarks again(dir);
  auto read = again.read(kGuide);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read,
            (std::vector<lib::EntryMark>{{0, "chr_1", "Red Cross", "2027-01-04T10:42:00Z"},
                                         {2, std::nullopt, "Library", "2027-01-04T10:43:00Z"}}));
  EXPECT_EQ(
      to_json(*read).substr(0, 83),
      R"([{"guideIndex":0,"charityId":"chr_1","charityName":"Red Cross","enteredAt":"2027-01)");

  // Another year, a renamed charity or another id is not the charity that was entered.
  for (const auto& other :
       {guide_of(2024, kGuide.charities), guide_of(2025, {charity("Red Cross (HQ)", "chr_1")}),
        guide_of(2025, {charity("Red Cross", "chr_9")})}) {
    auto none = again.read(other);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
  }

  // Entered again later: one mark, the later time. The same charity in a reordered guide keeps it.
  ASSERT_TRUE(again.mark(kGuide, {entered(0, "2027-01-05T09:00:00Z")}));
  const guide::Guide reordered = guide_of(2025, {kGuide.charities[2], kGuide.charities[0]});
  EXPECT_EQ(*again.read(reordered),
            (std::vector<lib::EntryMark>{{0, std::nullopt, "Library", "2027-01-04T10:43:00Z"},
                                         {1, "chr_1", "Red Cross", "2027-01-05T09:00:00Z"}}));
}

TEST(EntryMarks, ForgettingSomeOrAll) {
  TempDir tmp;
  lib::EntryMarks marks(tmp.path);
  ASSERT_TRUE(marks.mark(kGuide, {entered(0, "a"), entered(1, "b"), entered(2, "c")}));
  EXPECT_EQ(*marks.forget(kGuide, std::vector<std::uint64_t>{1}), 1u);
  EXPECT_EQ(marks.read(kGuide)->size(), 2u);
  EXPECT_EQ(*marks.forget(kGuide, std::nullopt), 2u);
  EXPECT_TRUE(marks.read(kGuide)->empty());
  EXPECT_EQ(*marks.forget(kGuide, std::nullopt), 0u);
}

TEST(EntryMarks, ADamagedFileReadsAsNoMarksAndIsSetAsideOnTheNextChange) {
  for (const char* damage :
       {"{\"marks\":[", "[1,2]", "{\"marks\":[{\"year\":2025}]}", "\xff\xfe"}) {
    SCOPED_TRACE(damage);
    TempDir tmp;
    const fs::path file = tmp.path / lib::kEntryMarksFile;
    std::ofstream(file, std::ios::binary) << damage;
    lib::EntryMarks marks(tmp.path);
    auto read = marks.read(kGuide);
    ASSERT_TRUE(read) << read.error();
    EXPECT_TRUE(read->empty());
    ASSERT_TRUE(marks.mark(kGuide, {entered(1, "t")}));
    EXPECT_EQ(contents(fs::path(file.string() + ".damaged")), damage);
    EXPECT_EQ(marks.read(kGuide)->size(), 1u);
  }
}

TEST(EntryMarks, AFileThatIsNoRegularFileIsRefusedNotFollowed) {
  TempDir tmp;
  fs::create_symlink("/etc/passwd", tmp.path / lib::kEntryMarksFile);
  lib::EntryMarks marks(tmp.path);
  EXPECT_FALSE(marks.read(kGuide).has_value() && !marks.read(kGuide)->empty());
  ASSERT_TRUE(marks.mark(kGuide, {entered(0, "t")}));
  // Replaced by a file of its own; what the link pointed to is untouched.
  EXPECT_FALSE(fs::is_symlink(tmp.path / lib::kEntryMarksFile));
  EXPECT_EQ(marks.read(kGuide)->size(), 1u);
}

TEST(EntryRecordCsv, CellsAreQuotedAsRfc4180AndFormulasDefused) {
  const std::pair<const char*, const char*> cells[] = {
      {"Red Cross", "Red Cross"},
      {"", ""},
      {"Café ☕ 東京", "Café ☕ 東京"},
      {"1,250.00", "\"1,250.00\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "\"'+1\""},
      {"-5", "\"'-5\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      {"a=b", "a=b"},
  };
  for (const auto& [text, cell] : cells) EXPECT_EQ(lib::csv_cell(text), cell) << text;
}

TEST(EntryRecordCsv, RowsOfActionsThenTheScreensNotEntered) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::vector<executor::ActionEntry> entries = {
      {0, 2, "chr_1", "Red Cross", 1, "How much did you give?", "type", "Amount", "1250", "1250",
       "1,250.00", "2027-01-04T10:42:13Z"},
      {0, 2, "chr_1", "Red Cross", 1, "How much did you give?", "click", "Continue", std::nullopt,
       std::nullopt, std::nullopt, "2027-01-04T10:42:14Z"}};
  EXPECT_EQ(lib::entry_record_csv(entries, {{0, "Red Cross", 2, "Review", "passed over, twice"}}),
            "\xEF\xBB\xBF"
            "Time,Charity,Charity ID,Screen,Action,Field or control,Value in guide,Value entered,"
            "TurboTax showed\r\n"
            "2027-01-04 10:42:13,Red Cross,chr_1,How much did you give?,type,Amount,1250,1250,"
            "\"1,250.00\"\r\n"
            "2027-01-04 10:42:14,Red Cross,chr_1,How much did you give?,click,Continue,,,\r\n"
            "\r\n"
            "Screens not entered\r\n"
            "Charity,Screen,Reason\r\n"
            "Red Cross,Review,\"passed over, twice\"\r\n");
  EXPECT_THAT(lib::entry_record_csv({}, {}), HasSubstr("Charity,Screen,Reason\r\n(none)\r\n"));
}

const char* kRunGuide =
    R"({"version":"1","year":2025,"generatedAt":"t","totalCharities":2,"totalScreens":2,)"
    R"("totalValue":5,"charities":[)"
    R"({"charityName":"Food Bank","charityId":"chr_f","screens":[)"
    R"({"screenName":"Let's enter your charities one at a time","actions":[)"
    R"({"type":"type","fieldLabel":"Name of charity","value":"=Food Bank"},)"
    R"({"type":"click","target":"Continue"}]}]},)"
    R"({"charityName":"Library","screens":[]}]})";

TEST(EntryCommands, ARunMarksWhatItEnteredAndItsRecordSavesAsCsv) {
  TempDir tmp;
  testing::CommandFixture f(sim::TargetBuilder()
                                .frontmost()
                                .screen("Let's enter your charities one at a time")
                                .text_field("Name of charity")
                                .button("Continue")
                                .screen("Your charities and donations")
                                .build());
  f.desktop.set_executable_path(tmp.path / "korvane");
  const std::string guide = json::quote(kRunGuide);

  auto run = f.call("run_automation", R"({"json":)" + guide + "}");
  ASSERT_TRUE(run.answer && run.answer->has_value());

  // The page and the command line read the marks through the same command.
  auto marks = f.call("read_entry_marks", R"({"json":)" + guide + "}");
  ASSERT_TRUE(marks.answer && marks.answer->has_value()) << marks.answer->error();
  auto parsed = json::parse(**marks.answer);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 1u) << **marks.answer;  // the charity without screens entered nothing
  EXPECT_EQ((*parsed)[0]["guideIndex"], 0);
  EXPECT_EQ((*parsed)[0]["charityName"], "Food Bank");
  EXPECT_EQ(mode_of(tmp.path / "korvane-data" / lib::kEntryMarksFile), 0600u);

  // The record: saved only where asked, private, replacing a file there, never a directory or a
  // symlink.
  const fs::path dest = tmp.path / "records" / "entries.csv";
  const std::string save_args = R"({"resultJson":)" + json::quote(**run.answer) +
                                R"(,"destPath":)" + json::quote(dest.string()) + "}";
  auto saved = f.call("save_entry_record", save_args);
  ASSERT_TRUE(saved.answer && saved.answer->has_value()) << saved.answer->error();
  EXPECT_EQ(**saved.answer, json::quote(dest.string()));
  EXPECT_EQ(mode_of(dest), 0600u);
  EXPECT_EQ(mode_of(dest.parent_path()), 0700u);
  const std::string csv = contents(dest);
  EXPECT_THAT(csv,
              HasSubstr(",Food Bank,chr_f,Let's enter your charities one at a time,type,"
                        "Name of charity,\"'=Food Bank\",\"'=Food Bank\",\"'=Food Bank\"\r\n"));
  EXPECT_THAT(csv, HasSubstr(",click,Continue,,,\r\n"));
  ASSERT_TRUE(f.call("save_entry_record", save_args).answer->has_value());  // replaced

  for (const auto& [path, why] : {std::pair<fs::path, std::string>{tmp.path, "it is a directory"},
                                  {tmp.path / "link.csv", "it is a symbolic link"}}) {
    fs::create_symlink(dest, tmp.path / "link.csv");
    auto refused =
        f.call("save_entry_record", R"({"resultJson":)" + json::quote(**run.answer) +
                                        R"(,"destPath":)" + json::quote(path.string()) + "}");
    ASSERT_TRUE(refused.answer && !refused.answer->has_value());
    EXPECT_THAT(refused.answer->error(), HasSubstr(why));
    fs::remove(tmp.path / "link.csv");
  }
  auto not_a_result = f.call("save_entry_record", R"({"resultJson":"{}","destPath":"/tmp/x.csv"})");
  EXPECT_EQ(not_a_result.answer->error(), "The run's result holds no record of entries");

  auto forgotten = f.call("forget_entry_marks", R"({"json":)" + guide + "}");
  EXPECT_EQ(**forgotten.answer, "1");
  EXPECT_EQ(**f.call("read_entry_marks", R"({"json":)" + guide + "}").answer, "[]");
}

}  // namespace
}  // namespace korvane
