// The pasteboard back end against the real pasteboard server (Apple only), on a pasteboard of
// its own so that nothing the developer copied is touched.
#include "platform/macos/mac_pasteboard.hpp"

#include <gtest/gtest.h>

namespace korvane::macos {
namespace {

using platform::PasteboardContents;
using platform::PasteboardItem;

// Every type of `want` is in `got`, item by item, with its data; the server may offer older names
// of the same types beside them, which a save keeps too.
void expect_holds(const PasteboardContents& got, const PasteboardContents& want) {
  ASSERT_EQ(got.items.size(), want.items.size());
  for (std::size_t i = 0; i < want.items.size(); ++i) {
    for (const auto& t : want.items[i].types) {
      const std::string* data = got.items[i].find(t.type);
      ASSERT_NE(data, nullptr) << t.type;
      EXPECT_EQ(*data, t.data) << t.type;
    }
  }
}

TEST(MacPasteboard, EveryItemAndTypeGoesAndComesBackWhole) {
  MacPasteboard pasteboard = MacPasteboard::unique();
  const PasteboardContents copied{
      {PasteboardItem{{{"public.rtf", "{\\rtf1\\ansi Bold}"}, {"public.utf8-plain-text", "Bold"}}},
       PasteboardItem{{{"public.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)}}},
       PasteboardItem{{{"public.file-url", "file:///tmp/a%20b.pdf"}}}}};
  const auto before = pasteboard.change_count();
  ASSERT_TRUE(pasteboard.write(copied));
  EXPECT_GT(pasteboard.change_count(), before);

  auto read = pasteboard.read(1u << 20);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->change_count, pasteboard.change_count());
  EXPECT_TRUE(read->left_out.empty());
  expect_holds(read->contents, copied);
  // What was read goes back as it was.
  ASSERT_TRUE(pasteboard.write(read->contents));
  auto again = pasteboard.read(1u << 20);
  ASSERT_TRUE(again);
  expect_holds(again->contents, read->contents);

  ASSERT_TRUE(pasteboard.write({}));
  read = pasteboard.read(1u << 20);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->contents.items.empty());
}

}  // namespace
}  // namespace korvane::macos
