#pragma once
// The general pasteboard as it really is: a list of items, each offered in several types (plain
// text, rich text, an image, a file's URL...), each type with its own data. A user's copy in one
// application is one item with many types; a copy of several files is several items. Reading only
// its text (what pbpaste gives) and writing that back loses everything else, so whoever must put
// the user's contents back reads and writes them here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace korvane::platform {

// The uniform type identifiers of what users copy most.
inline constexpr std::string_view kPlainTextType = "public.utf8-plain-text";
inline constexpr std::string_view kRtfType = "public.rtf";
inline constexpr std::string_view kPngType = "public.png";
inline constexpr std::string_view kFileUrlType = "public.file-url";

struct PasteboardData {
  std::string type;  // a uniform type identifier
  std::string data;  // its bytes, exactly
  bool operator==(const PasteboardData&) const = default;
};

struct PasteboardItem {
  std::vector<PasteboardData> types;  // in the order the item offers them, richest first
  // The data of `type`, or nothing.
  const std::string* find(std::string_view type) const;
  bool operator==(const PasteboardItem&) const = default;
};

struct PasteboardContents {
  std::vector<PasteboardItem> items;  // none: the pasteboard is empty
  // Bytes of data over every item and type.
  std::size_t size() const;
  // The text a paste of plain text gives: the first item's plain text, else "".
  std::string plain_text() const;
  // The items that hold at least one type (a pasteboard item cannot be written without one).
  PasteboardContents without_empty_items() const;
  // One item holding only `text` as plain text, as pbcopy leaves it.
  static PasteboardContents of_text(std::string_view text);
  bool operator==(const PasteboardContents&) const = default;
};

// What a read could not keep within its bound.
struct LeftOut {
  std::size_t item = 0;  // position of its item
  std::string type;
  std::size_t size = 0;  // bytes
  bool operator==(const LeftOut&) const = default;
};

// A read of the pasteboard within a bound of bytes: every item in order, with each type whose
// data still fits in what the bound leaves after the types before it; the others are left out.
// Small types after a large one left out are still kept: the plain text and the file's URL of
// a copied picture outlive its image data.
struct PasteboardRead {
  PasteboardContents contents;
  std::vector<LeftOut> left_out;
  std::int64_t change_count = 0;

  // Starts the next item.
  void begin_item();
  // Adds the current item's data of `type` when it fits within `limit`, else notes it.
  void keep(std::string_view type, std::string_view data, std::size_t limit);
  // Bytes left out.
  std::size_t left_out_size() const;
  // A read of `contents` as a whole.
  static PasteboardRead of(const PasteboardContents& contents, std::int64_t change_count,
                           std::size_t limit);

 private:
  std::size_t kept_ = 0;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // Moves on with every change of the contents, whoever makes it.
  virtual std::int64_t change_count() = 0;
  // Every item with every type and its data within `limit` bytes altogether (see
  // PasteboardRead). The contents are those of one moment: a change during the read starts it
  // again.
  virtual Result<PasteboardRead> read(std::size_t limit) = 0;
  // Replaces the contents with `contents` (none: empty). Items left without a type are skipped.
  virtual Result<> write(const PasteboardContents& contents) = 0;
};

// The contents as bytes and back (CBOR), for files that hold them.
std::string encode_pasteboard(const PasteboardContents& contents);
Result<PasteboardContents> decode_pasteboard(std::string_view bytes);

}  // namespace korvane::platform
