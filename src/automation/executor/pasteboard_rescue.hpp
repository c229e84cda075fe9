#pragma once
// What lets the user's pasteboard outlive a run ended by force (kill -9, a second signal, a
// crash), when no code of the run is left to put it back: a private file holding what the
// pasteboard held before the run's first write, and a note of each text the run put there after.
// A note is a salted SHA-256 of the text, never the text: no typed value stays in the file. The
// next start (or the next run's first write) finds the file and decides (recover_pasteboard).
//
// The file is "pasteboard-rescue" in the user's runtime directory (Paths::runtime_directory):
// private to the user (0700, checked) and where the run lock lives, not backed up or synced as
// the Library is (macOS: the per-user temporary directory; Linux: XDG_RUNTIME_DIR, emptied when
// the user's session ends, as the pasteboard is).
//
//   korvane-pasteboard-rescue 1
//   salt <32 hex digits>
//   saved <N>
//   <N bytes: the saved contents, platform::encode_pasteboard>
//   note <64 hex digits>           one line per write, appended before the write
#include <cstddef>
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

// The user's contents before the run, and what the run put on the pasteboard since.
struct RescueRecord {
  platform::PasteboardContents saved;
  std::string salt;  // random bytes of this run
  std::vector<digest::Sha256> notes;

  // The note of a text we are about to put on the pasteboard.
  digest::Sha256 note_of(std::string_view text) const;
  // Whether the pasteboard holds something we put there: one item whose plain text has a note.
  bool holds_ours(const platform::PasteboardContents& now) const;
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
  // Removes the file; a file already gone is no failure.
  Result<> remove();

  const std::filesystem::path& path() const { return file_; }

 private:
  explicit RescueFile(std::filesystem::path file) : file_(std::move(file)) {}
  std::filesystem::path file_;
};

// The file's record; a note cut short by the end of the file (a write that never finished) is
// left out.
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
