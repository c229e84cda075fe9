#pragma once
// What lets the user's pasteboard outlive a run ended by force (kill -9, a second signal, a
// crash), when no code of the run is left to put it back: a private file holding what the
// pasteboard held before the run's first write, a note of each text the run put there after,
// and what the pasteboard was once each write was done: its change count and the whole contents.
// Notes and contents are salted SHA-256 digests, never the text: no typed value stays in the
// file. The next start (or the next run's first write) finds the file and decides
// (recover_pasteboard).
//
// The file is "pasteboard-rescue" in the user's runtime directory (Paths::runtime_directory):
// private to the user (0700, checked) and where the run lock lives, not backed up or synced as
// the Library is (macOS: the per-user temporary directory; Linux: XDG_RUNTIME_DIR, emptied when
// the user's session ends, as the pasteboard is).
//
//   korvane-pasteboard-rescue 2
//   salt <32 hex digits>
//   saved <N>
//   <N bytes: the saved contents, platform::encode_pasteboard>
//   note <64 hex digits>           one line per write, appended before the write
//   seen <change count> <64 hex>   after its note, once the write was seen done
// A file of version 1 has no "seen" lines.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.hpp"
#include "platform/pasteboard.hpp"
#include "support/result.hpp"
#include "support/sha256.hpp"

namespace korvane::executor {

// The most of the user's pasteboard a run keeps, over all its items and types. A full screenshot
// of the largest Retina display as PNG, a long document's rich text or thousands of copied files
// fit many times over; a large image's uncompressed TIFF may not, and is then left out while the
// item's smaller types (its PNG, its plain text, its file's URL) are still kept.
inline constexpr std::size_t kPasteboardSaveLimit = 64u << 20;
// What a look for our own text reads. A typed value is far shorter: contents above this are no
// text of ours.
inline constexpr std::size_t kOursCheckLimit = 1u << 20;

// The pasteboard just after one of our writes.
struct SeenWrite {
  std::int64_t change_count = 0;
  digest::Sha256 contents{};  // RescueRecord::digest_of, over every item and type
  bool operator==(const SeenWrite&) const = default;
};

// One write of the run: noted before it, seen after it.
struct RescueWrite {
  digest::Sha256 note{};  // RescueRecord::note_of its text
  // Nothing when the run ended before it looked (or the write never happened), or when what it
  // found was not our text.
  std::optional<SeenWrite> seen;
  bool operator==(const RescueWrite&) const = default;
};

// The user's contents before the run, and what the run put on the pasteboard since.
struct RescueRecord {
  platform::PasteboardContents saved;
  std::string salt;  // random bytes of this run
  std::vector<RescueWrite> writes;

  // The note of a text we are about to put on the pasteboard.
  digest::Sha256 note_of(std::string_view text) const;
  // The salted digest of the whole contents: items, types and data.
  digest::Sha256 digest_of(const platform::PasteboardContents& contents) const;
  // What a look after the last write found, when that is the last write's text as the only
  // item; nothing otherwise (someone copied in between).
  std::optional<SeenWrite> seen_after_last_write(const platform::PasteboardRead& now) const;
  // Whether the pasteboard still holds what one of our writes left: the same change count and
  // the very same items and types. A write that was never seen done counts only as the one item
  // of plain text that writing a text leaves, its text noted; a user's copy of the same words
  // with anything more (rich text, a file) is the user's.
  bool holds_ours(const platform::PasteboardRead& now) const;
};

// Whether the pasteboard now holds something `record` noted (RescueRecord::holds_ours).
Result<bool> pasteboard_holds_ours(platform::Pasteboard& pasteboard, const RescueRecord& record);

// The file's path in the runtime directory; nothing when there is none.
std::optional<std::filesystem::path> rescue_file_path(platform::Paths& paths);

class RescueFile {
 public:
  // Writes the file whole (mode 0600, replaced atomically) with `record`'s saved contents, salt
  // and notes, after checking that its directory is private.
  static Result<RescueFile> create(const std::filesystem::path& file, const RescueRecord& record);
  // Appends a note, before its text goes on the pasteboard.
  Result<> note(const digest::Sha256& note);
  // Appends what the pasteboard was once the noted write was done.
  Result<> seen(const SeenWrite& seen);
  // Removes the file; a file already gone is no failure.
  Result<> remove();

  const std::filesystem::path& path() const { return file_; }

 private:
  explicit RescueFile(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

// The file's record (version 1 or 2); a line cut short by the end of the file (a write that
// never finished) is left out.
Result<RescueRecord> read_rescue_file(const std::filesystem::path& file);

// What became of a file left by a run that ended by force.
enum class Recovery {
  none,           // no file
  nothing_typed,  // the run ended before its first write: the pasteboard is the user's
  restored,       // the pasteboard still held our text: the user's contents are back
  kept_new_copy,  // the user has copied something since: that stays
  unreadable,     // the file was damaged: removed, nothing changed
};

// Decides for a file left behind: puts the saved contents back when the pasteboard still holds a
// text we noted, leaves the pasteboard alone when it holds anything else, and removes the file
// either way. A pasteboard that cannot be read or written keeps the file for a later try. Logs
// what it did. Only for a file no live run owns (the run lock says so).
Result<Recovery> recover_pasteboard(platform::Pasteboard& pasteboard,
                                    const std::filesystem::path& file);

}  // namespace korvane::executor
