// The pasteboard's values: what a read within a bound keeps, the contents as bytes and back, and
// the digest the run's notes are made with.
#include "platform/pasteboard.hpp"

#include <gtest/gtest.h>

#include "support/sha256.hpp"

namespace korvane::platform {
namespace {

PasteboardContents picture_and_files() {
  return {{PasteboardItem{{{"public.tiff", std::string(600, 'T')},
                           {"public.png", std::string(100, '\0') + "png"},
                           {std::string(kPlainTextType), "scan"}}},
           PasteboardItem{{{std::string(kFileUrlType), "file:///tmp/a%20b.pdf"}}}}};
}

TEST(PasteboardRead, KeepsInOrderWhatFitsAndLeavesOutTheRest) {
  const PasteboardContents all = picture_and_files();
  struct Case {
    std::size_t limit;
    std::vector<std::string> kept;  // "item:type"
    std::vector<LeftOut> left_out;
  };
  const Case cases[] = {
      {1000, {"0:public.tiff", "0:public.png", "0:public.utf8-plain-text", "1:public.file-url"}, {}},
      // The TIFF does not fit; what comes after it still does.
      {500, {"0:public.png", "0:public.utf8-plain-text", "1:public.file-url"}, {{0, "public.tiff", 600}}},
      // Exactly at the bound.
      {600 + 103 + 4, {"0:public.tiff", "0:public.png", "0:public.utf8-plain-text"},
       {{1, "public.file-url", 21}}},
      // Nothing fits: the items stay, empty.
      {0, {}, {{0, "public.tiff", 600}, {0, "public.png", 103}, {0, "public.utf8-plain-text", 4},
               {1, "public.file-url", 21}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    const PasteboardRead read = PasteboardRead::of(all, 7, c.limit);
    EXPECT_EQ(read.change_count, 7);
    ASSERT_EQ(read.contents.items.size(), 2u);
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < read.contents.items.size(); ++i) {
      for (const auto& t : read.contents.items[i].types) {
        kept.push_back(std::to_string(i) + ":" + t.type);
        EXPECT_EQ(*all.items[i].find(t.type), t.data);
      }
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(read.left_out, c.left_out);
    EXPECT_LE(read.contents.size(), c.limit);
    EXPECT_EQ(read.contents.size() + read.left_out_size(), all.size());
  }
}

TEST(PasteboardContents, TravelAsBytesWhateverTheyHold) {
  for (const PasteboardContents& contents :
       {PasteboardContents{}, picture_and_files(), PasteboardContents::of_text("Zo\u00eb\n\t\"x\"")}) {
    auto back = decode_pasteboard(encode_pasteboard(contents));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, contents);
  }
  const std::string bytes = encode_pasteboard(picture_and_files());
  for (const std::string& damaged : {std::string(), std::string("not cbor"), bytes.substr(0, bytes.size() / 2),
                                     bytes + "x"}) {
    EXPECT_FALSE(decode_pasteboard(damaged));
  }
  EXPECT_EQ(PasteboardContents::of_text("x").plain_text(), "x");
  EXPECT_EQ(picture_and_files().plain_text(), "scan");
  EXPECT_EQ(PasteboardContents{}.plain_text(), "");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(digest::hex(digest::sha256("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest::hex(digest::sha256("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest::hex(digest::sha256(std::string(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace korvane::platform
