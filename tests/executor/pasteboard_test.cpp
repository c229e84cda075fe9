// The user's pasteboard around a run: every kind of content comes back whole however the run
// ends; a run that types nothing touches nothing; what a run ended by force leaves behind is
// resolved by the next start, or by the next run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "automation/executor/pasteboard_keeper.hpp"
#include "automation/executor/pasteboard_rescue.hpp"
#include "engine_fixture.hpp"
#include "support/file_io.hpp"

namespace korvane::executor::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::PasteboardContents;
using platform::PasteboardItem;

const guide::Guide kTwo = guide_of({donation("Red Cross", "250"), donation("Food Bank", "75")});

// What users copy: text, rich text (with its plain text), an image, files in the file manager
// (one item per file, each with its URL and its name).
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89",
                       33);
struct Kind {
  const char* name;
  PasteboardContents contents;
};
const Kind kKinds[] = {
    {"text", {{PasteboardItem{{{"public.utf8-plain-text", "Meeting at 10 \u2014 Zo\u00eb"}}}}}},
    {"rich text",
     {{PasteboardItem{{{"public.rtf", "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\b Bold\\b0  notes}"},
                       {"public.utf8-plain-text", "Bold notes"}}}}}},
    {"image", {{PasteboardItem{{{"public.png", kPng}}}}}},
    {"files",
     {{PasteboardItem{{{"public.file-url", "file:///Users/ana/Taxes/receipt.pdf"},
                       {"public.utf8-plain-text", "receipt.pdf"}}},
       PasteboardItem{{{"public.file-url", "file:///Users/ana/Taxes/letter%20of%20thanks.pdf"},
                       {"public.utf8-plain-text", "letter of thanks.pdf"}}}}}},
};

std::atomic<bool>* signalled = nullptr;
void set_signalled(int) { signalled->store(true); }

// How a run ends after its first value went on the pasteboard.
struct Ending {
  const char* name;
  std::function<void(Harness&)> arrange;
  std::optional<std::string> error;  // its beginning
};
const Ending kEndings[] = {
    {"success", [](Harness&) {}, std::nullopt},
    {"failure",
     [](Harness& h) { h.on("0 Red Cross 1 completed", [&h] { h.show("Somewhere else"); }); },
     "TurboTax is on 'Somewhere else'"},
    {"stop", [](Harness& h) { h.on("0 Red Cross 1 starting", [&h] { h.cancel = true; }); },
     "Automation stopped by user"},
    // A front end turns SIGINT, SIGTERM and a stop request from another process into the stop
    // flag from a signal handler.
    {"signal",
     [](Harness& h) {
       signalled = &h.cancel;
       std::signal(SIGUSR1, set_signalled);
       h.on("0 Red Cross 1 starting", [] { std::raise(SIGUSR1); });
     },
     "Automation stopped by user"},
    {"quit",
     [](Harness& h) { h.on("0 Red Cross 1 starting", [&h] { h.desktop.world().quit(h.desktop.pid()); }); },
     "TurboTax quit during the run"},
};

Harness make_harness() {
  sim::TargetBuilder flow = donation_flow();
  flow.screen("Somewhere else");
  return Harness(flow.build());
}

fs::path rescue_file(Harness& h) { return *rescue_file_path(h.desktop.paths()); }

bool is_there(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0;
}

void expect_error(const ExecutionResult& result, const std::optional<std::string>& error) {
  if (error) {
    ASSERT_TRUE(result.error.has_value());
    EXPECT_THAT(*result.error, StartsWith(*error));
  } else {
    EXPECT_FALSE(result.error.has_value()) << *result.error;
  }
}

TEST(Pasteboard, EveryKindComesBackWholeHoweverTheRunEnds) {
  for (const Kind& kind : kKinds) {
    for (const Ending& ending : kEndings) {
      SCOPED_TRACE(std::string(kind.name) + ", " + ending.name);
      Harness h = make_harness();
      h.desktop.world().set_pasteboard_contents(kind.contents);
      ending.arrange(h);
      // While the run goes on: our value on the pasteboard, the user's contents in the file.
      bool looked = false;
      h.on("0 Red Cross 1 starting", [&, previous = h.sink->hooks["0 Red Cross 1 starting"]] {
        looked = true;
        EXPECT_EQ(h.desktop.world().pasteboard(), "Red Cross");
        ASSERT_TRUE(is_there(rescue_file(h)));
        struct stat info {};
        ::stat(rescue_file(h).c_str(), &info);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        if (previous) previous();
      });

      const ExecutionResult result = h.run(kTwo);
      std::signal(SIGUSR1, SIG_DFL);
      expect_error(result, ending.error);
      EXPECT_TRUE(looked);
      EXPECT_EQ(h.desktop.world().pasteboard_contents(), kind.contents);
      EXPECT_FALSE(is_there(rescue_file(h)));
      // Read once when the first value was about to be typed, once after each value went there
      // and once at the end to see whether our value is still there; written once at the end.
      const auto tools = h.desktop.world().record().tools;
      const auto typed = std::count_if(tools.begin(), tools.end(), [](const sim::ToolRun& tool) {
        return tool.program == "pbcopy";
      });
      EXPECT_EQ(h.desktop.pasteboard_calls().writes, 1);
      EXPECT_EQ(h.desktop.pasteboard_calls().reads, 2 + typed);
      EXPECT_EQ(h.desktop.world().counters().live_references, 0);
    }
  }
}

TEST(Pasteboard, TheRescueFileHoldsTheUsersContentsAndNoTypedValue) {
  Harness h = make_harness();
  h.desktop.world().set_pasteboard_contents(kKinds[1].contents);
  std::string file_text;
  h.on("1 Food Bank 1 starting", [&] { file_text = files::read_all(rescue_file(h)).value_or(""); });
  ASSERT_FALSE(h.run(kTwo).error.has_value());

  auto record = read_rescue_file([&] {
    const fs::path copy = h.exe_dir() / "rescue-copy";
    EXPECT_TRUE(files::replace_file(copy, file_text, 0600));
    return copy;
  }());
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(record->saved, kKinds[1].contents);
  // The three values typed by then, each noted before it went on the pasteboard and seen there
  // after.
  ASSERT_EQ(record->writes.size(), 3u);
  EXPECT_EQ(record->writes[2].note, record->note_of("Food Bank"));
  for (const auto& w : record->writes) EXPECT_TRUE(w.seen.has_value());
  for (const char* value : {"Red Cross", "250", "Food Bank"}) {
    EXPECT_THAT(file_text, ::testing::Not(HasSubstr(value)));
  }
}

TEST(Pasteboard, ARunThatTypesNothingNeitherReadsNorWritesIt) {
  struct Case {
    const char* how;
    std::function<void(Harness&)> arrange;
    std::optional<std::vector<std::uint64_t>> selection;
  };
  const Case cases[] = {
      {"no charity selected", [](Harness&) {}, std::vector<std::uint64_t>{}},
      {"stopped before the first charity", [](Harness& h) { h.cancel = true; }, std::nullopt},
      {"the first screen never comes", [](Harness& h) { h.show("Somewhere else"); }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Harness h = make_harness();
    h.desktop.world().set_pasteboard_contents(kKinds[2].contents);
    const auto changes = h.desktop.world().pasteboard_change_count();
    c.arrange(h);
    h.run(kTwo, c.selection);
    EXPECT_EQ(h.desktop.pasteboard_calls().reads, 0);
    EXPECT_EQ(h.desktop.pasteboard_calls().writes, 0);
    EXPECT_EQ(h.desktop.world().pasteboard_change_count(), changes);
    for (const auto& tool : h.desktop.world().record().tools) {
      EXPECT_NE(tool.program, "pbcopy");
      EXPECT_NE(tool.program, "pbpaste");
    }
    EXPECT_FALSE(is_there(rescue_file(h)));
  }
}

TEST(Pasteboard, AboveTheBoundTheLargestDataIsLeftOutAndTheUserToldInTheLog) {
  // A picture copied from an image editor: its uncompressed TIFF is over the bound, its PNG
  // and its name are not.
  PasteboardContents copied{{PasteboardItem{{{"public.tiff", std::string(kPasteboardSaveLimit + 1, 'T')},
                                             {"public.png", kPng},
                                             {"public.utf8-plain-text", "scan.tiff"}}}}};
  Harness h = make_harness();
  h.desktop.world().set_pasteboard_contents(copied);
  copied.items[0].types.erase(copied.items[0].types.begin());
  ASSERT_FALSE(h.run(kTwo).error.has_value());
  EXPECT_EQ(h.desktop.world().pasteboard_contents(), copied);
  EXPECT_THAT(h.logs.lines(),
              ::testing::Contains(
                  "[WARN] korvane_lib::automation::executor: The pasteboard holds more than a run "
                  "keeps (64 MiB); after the run it will lack public.tiff of item 1 (67108865 "
                  "bytes)"));
}

// The last value typed, copied again by the user: once as rich text with its plain text, once as
// plain text alone.
const PasteboardContents kSameWordsRich{
    {PasteboardItem{{{"public.rtf", "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0\\b 75}"},
                     {"public.utf8-plain-text", "75"}}}}};
const PasteboardContents kSameWordsPlain = PasteboardContents::of_text("75");

TEST(Pasteboard, SomethingCopiedDuringTheRunStays) {
  struct Case {
    const char* what;
    const char* when;
    PasteboardContents copied;
  };
  const Case cases[] = {
      {"an image", "1 Food Bank 2 starting", kKinds[2].contents},
      {"the last value as rich text", "1 Food Bank 2 completed", kSameWordsRich},
      {"the last value as plain text", "1 Food Bank 2 completed", kSameWordsPlain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h = make_harness();
    h.desktop.world().set_pasteboard_contents(kKinds[0].contents);
    h.on(c.when, [&h, &c] { h.desktop.world().set_pasteboard_contents(c.copied); });
    ASSERT_FALSE(h.run(kTwo).error.has_value());
    EXPECT_EQ(h.desktop.world().pasteboard_contents(), c.copied);
    EXPECT_FALSE(is_there(rescue_file(h)));
  }
}

TEST(Pasteboard, WhatCannotBeReadOrWrittenLeavesNoTypedValueBehindForGood) {
  // Unreadable before the run: nothing typed stays after it.
  {
    Harness h = make_harness();
    h.desktop.world().set_pasteboard_contents(kKinds[0].contents);
    h.desktop.set_pasteboard_faults({.read_fails = true});
    ASSERT_FALSE(h.run(kTwo).error.has_value());
    EXPECT_TRUE(h.desktop.world().pasteboard_contents().items.empty());
    EXPECT_THAT(h.logs.lines(),
                ::testing::Contains(HasSubstr("Could not read the pasteboard before the run")));
  }
  // Not writable at the end: the file stays, and the next start puts the contents back.
  {
    Harness h = make_harness();
    h.desktop.world().set_pasteboard_contents(kKinds[3].contents);
    h.on("1 Food Bank 2 completed", [&h] { h.desktop.set_pasteboard_faults({.write_fails = true}); });
    ASSERT_FALSE(h.run(kTwo).error.has_value());
    EXPECT_EQ(h.desktop.world().pasteboard(), "75");
    ASSERT_TRUE(is_there(rescue_file(h)));
    h.desktop.set_pasteboard_faults({});
    EXPECT_EQ(recover_pasteboard(h.desktop.pasteboard(), rescue_file(h)), Recovery::restored);
    EXPECT_EQ(h.desktop.world().pasteboard_contents(), kKinds[3].contents);
  }
}

// How a killed run left its file.
struct Left {
  std::vector<std::string> typed{};  // written, in order
  // Of them, the last was never looked at after its write (killed in between).
  bool last_unseen = false;
  std::optional<std::string> noted_only{};  // noted, then killed before its write
  bool version_1 = false;                 // by the version before, which kept no looks
};

// The user's contents, then what a run killed as `left` says wrote and kept: each value goes on
// the World's pasteboard as pbcopy puts it.
void leave_rescue_file(Harness& h, const PasteboardContents& users, const Left& left = {}) {
  sim::World& world = h.desktop.world();
  world.set_pasteboard_contents(users);
  RescueRecord record;
  record.saved = users;
  record.salt = "sixteen bytes!!!";
  for (std::size_t i = 0; i < left.typed.size(); ++i) {
    world.set_pasteboard(left.typed[i]);
    RescueWrite& w = record.writes.emplace_back();
    w.note = record.note_of(left.typed[i]);
    const bool unseen = left.version_1 || (left.last_unseen && i + 1 == left.typed.size());
    if (!unseen) w.seen = SeenWrite{world.pasteboard_change_count(), record.digest_of(world.pasteboard_contents())};
  }
  if (left.noted_only) record.writes.push_back({record.note_of(*left.noted_only), std::nullopt});
  ASSERT_TRUE(RescueFile::create(rescue_file(h), record));
  if (left.version_1) {
    std::string text = files::read_all(rescue_file(h)).value_or("");
    ASSERT_TRUE(text.starts_with("korvane-pasteboard-rescue 2\n"));
    text[sizeof("korvane-pasteboard-rescue ") - 1] = '1';
    ASSERT_TRUE(files::replace_file(rescue_file(h), text, 0600));
  }
}

TEST(ForcedEnd, WhatIsOnThePasteboardDecidesWhoseItIs) {
  struct Case {
    const char* when;
    Left left;
    std::optional<PasteboardContents> copied;  // by the user after the kill
    Recovery recovery;
    bool users_back;
  };
  const PasteboardContents users = kKinds[3].contents;
  const Case cases[] = {
      {"killed after typing", {.typed = {"Red Cross", "250"}}, std::nullopt, Recovery::restored, true},
      {"killed between a note and its write", {.typed = {"Red Cross"}, .noted_only = "250"}, std::nullopt,
       Recovery::restored, true},
      {"killed between a write and the look after it", {.typed = {"Red Cross", "250"}, .last_unseen = true},
       std::nullopt, Recovery::restored, true},
      {"the user copied text since", {.typed = {"Red Cross"}}, PasteboardContents::of_text("Red Crosses"),
       Recovery::kept_new_copy, false},
      {"the user copied the same words as rich text", {.typed = {"Red Cross", "75"}}, kSameWordsRich,
       Recovery::kept_new_copy, false},
      {"the user copied the same words as plain text", {.typed = {"Red Cross", "75"}}, kSameWordsPlain,
       Recovery::kept_new_copy, false},
      {"the user cleared it", {.typed = {"Red Cross"}}, PasteboardContents{}, Recovery::kept_new_copy,
       false},
      {"killed before the first write", {}, std::nullopt, Recovery::nothing_typed, true},
      // A file of the version before: our value is known by its text, and only as the one item
      // of plain text that typing leaves.
      {"the version before, killed after typing", {.typed = {"Red Cross", "75"}, .version_1 = true},
       std::nullopt, Recovery::restored, true},
      {"the version before, the same words copied as rich text",
       {.typed = {"Red Cross", "75"}, .version_1 = true}, kSameWordsRich, Recovery::kept_new_copy, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Harness h = make_harness();
    leave_rescue_file(h, users, c.left);
    if (c.copied) h.desktop.world().set_pasteboard_contents(*c.copied);
    const PasteboardContents before = h.desktop.world().pasteboard_contents();

    EXPECT_EQ(recover_pasteboard(h.desktop.pasteboard(), rescue_file(h)), c.recovery);
    EXPECT_EQ(h.desktop.world().pasteboard_contents(), c.users_back ? users : before);
    EXPECT_FALSE(is_there(rescue_file(h)));
    EXPECT_EQ(recover_pasteboard(h.desktop.pasteboard(), rescue_file(h)), Recovery::none);
  }
}

TEST(ForcedEnd, ADamagedFileOrAnUnwritablePasteboard) {
  Harness h = make_harness();
  h.desktop.world().set_pasteboard("250");
  ASSERT_TRUE(files::replace_file(rescue_file(h), "korvane-pasteboard-rescue 1\nsalt zz\n", 0600));
  EXPECT_EQ(recover_pasteboard(h.desktop.pasteboard(), rescue_file(h)), Recovery::unreadable);
  EXPECT_FALSE(is_there(rescue_file(h)));

  leave_rescue_file(h, kKinds[0].contents, {.typed = {"250"}});
  h.desktop.set_pasteboard_faults({.write_fails = true});
  auto recovered = recover_pasteboard(h.desktop.pasteboard(), rescue_file(h));
  ASSERT_FALSE(recovered);
  EXPECT_THAT(recovered.error(), StartsWith("Cannot put the pasteboard back: "));
  EXPECT_TRUE(is_there(rescue_file(h)));  // for a later try
}

TEST(ForcedEnd, TheNextRunResolvesTheLeftoverBeforeItSavesAnything) {
  // The window lived on while a headless run of the same user was killed: its next run must not
  // take the killed run's last value for the user's.
  Harness h = make_harness();
  leave_rescue_file(h, kKinds[1].contents, {.typed = {"Goodwill", "90210"}});
  ASSERT_FALSE(h.run(kTwo).error.has_value());
  EXPECT_EQ(h.desktop.world().pasteboard_contents(), kKinds[1].contents);
  EXPECT_FALSE(is_there(rescue_file(h)));
}

TEST(ForcedEnd, ALeftoverThatCannotBeResolvedStopsTheRunAtItsFirstWrite) {
  // The killed run's value is on the pasteboard and the user's image only in the file: saving
  // the pasteboard now would keep that value as the user's and replace the file.
  struct Case {
    const char* what;
    sim::PasteboardFaults faults;
    const char* why;
  };
  const Case cases[] = {
      {"unreadable", {.read_fails = true}, "(Cannot read the pasteboard: "},
      {"unwritable", {.write_fails = true}, "(Cannot put the pasteboard back: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h = make_harness();
    leave_rescue_file(h, kKinds[2].contents, {.typed = {"Goodwill", "90210"}});
    const std::string left = files::read_all(rescue_file(h)).value_or("");
    h.desktop.set_pasteboard_faults(c.faults);
    const ExecutionResult result = h.run(kTwo);
    ASSERT_TRUE(result.error.has_value());
    EXPECT_THAT(*result.error,
                StartsWith("Stopped before typing: an earlier run that was cut short saved your "
                           "pasteboard, and it could not be put back "));
    EXPECT_THAT(*result.error, HasSubstr(c.why));
    EXPECT_EQ(result.succeeded, 0u);
    for (const auto& tool : h.desktop.world().record().tools) EXPECT_NE(tool.program, "pbcopy");
    EXPECT_EQ(h.desktop.world().pasteboard(), "90210");
    EXPECT_EQ(files::read_all(rescue_file(h)).value_or(""), left);
    // Nothing lost: once the pasteboard works again, the user's image comes back.
    h.desktop.set_pasteboard_faults({});
    EXPECT_EQ(recover_pasteboard(h.desktop.pasteboard(), rescue_file(h)), Recovery::restored);
    EXPECT_EQ(h.desktop.world().pasteboard_contents(), kKinds[2].contents);
  }
}

}  // namespace
}  // namespace korvane::executor::testing
