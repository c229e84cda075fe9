// The pasteboard seam over NSPasteboard. Every call runs inside an autorelease pool of its own,
// since the run's worker thread has none; the pasteboard server answers any thread. Reference
// counting is manual (no ARC, whose predeclared type traits clash with newer libc++ headers in
// older clangs): the one object made here goes to the pool at once, everything else comes from
// it.
#include "platform/macos/mac_pasteboard.hpp"

#import <AppKit/AppKit.h>

#include <utility>

#include "support/logging.hpp"

namespace korvane::macos {
namespace {

// A read that the contents keep changing under is given up after this many tries.
constexpr int kReadTries = 3;

NSPasteboard* pasteboard_named(const std::string& name) {
  if (name.empty()) return [NSPasteboard generalPasteboard];
  return [NSPasteboard pasteboardWithName:[NSString stringWithUTF8String:name.c_str()]];
}

std::string utf8(NSString* text) {
  const char* bytes = text.UTF8String;
  return bytes ? std::string(bytes) : std::string();
}

}  // namespace

MacPasteboard::MacPasteboard() = default;

MacPasteboard MacPasteboard::unique() {
  @autoreleasepool {
    return MacPasteboard(utf8([NSPasteboard pasteboardWithUniqueName].name), true);
  }
}

MacPasteboard::MacPasteboard(MacPasteboard&& other) noexcept
    : name_(std::move(other.name_)), owned_(std::exchange(other.owned_, false)) {}

MacPasteboard::~MacPasteboard() {
  if (!owned_) return;
  @autoreleasepool {
    [pasteboard_named(name_) releaseGlobally];
  }
}

std::int64_t MacPasteboard::change_count() {
  @autoreleasepool {
    return static_cast<std::int64_t>(pasteboard_named(name_).changeCount);
  }
}

Result<platform::PasteboardRead> MacPasteboard::read(std::size_t limit) {
  @autoreleasepool {
    NSPasteboard* pasteboard = pasteboard_named(name_);
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
      platform::PasteboardRead read;
      read.change_count = static_cast<std::int64_t>(pasteboard.changeCount);
      NSArray<NSPasteboardItem*>* items = pasteboard.pasteboardItems;
      if (!items) return fail("The pasteboard's items cannot be read");
      for (NSPasteboardItem* item in items) {
        read.begin_item();
        for (NSPasteboardType type in item.types) {
          // Data an application only promised is made now; nil when it cannot be had (its
          // application has quit, or the contents changed since the list was taken).
          NSData* data = [item dataForType:type];
          if (!data) {
            log::info(log::kPlatform, "The pasteboard offers {} but gives no data for it",
                      utf8(type));
            continue;
          }
          read.keep(utf8(type),
                    std::string_view(static_cast<const char*>(data.bytes), data.length), limit);
        }
      }
      if (static_cast<std::int64_t>(pasteboard.changeCount) == read.change_count) return read;
    }
    return fail("The pasteboard kept changing while it was read");
  }
}

Result<> MacPasteboard::write(const platform::PasteboardContents& contents) {
  @autoreleasepool {
    NSMutableArray<NSPasteboardItem*>* items = [NSMutableArray array];
    for (const auto& item : contents.without_empty_items().items) {
      NSPasteboardItem* written = [[[NSPasteboardItem alloc] init] autorelease];
      for (const auto& t : item.types) {
        NSString* type = [NSString stringWithUTF8String:t.type.c_str()];
        NSData* data = [NSData dataWithBytes:t.data.data() length:t.data.size()];
        // Only a valid type identifier is taken; the others of the item still are.
        if (!type || ![written setData:data forType:type]) {
          log::warn(log::kPlatform, "The pasteboard did not take the saved type {}", t.type);
        }
      }
      [items addObject:written];
    }
    NSPasteboard* pasteboard = pasteboard_named(name_);
    [pasteboard clearContents];
    if (items.count > 0 && ![pasteboard writeObjects:items]) {
      return fail("The pasteboard did not take the saved items");
    }
    return {};
  }
}

}  // namespace korvane::macos
