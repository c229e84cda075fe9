#include "automation/executor/pasteboard_rescue.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "support/file_io.hpp"
#include "support/logging.hpp"
#include "support/private_dir.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace korvane::executor {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFileName = "pasteboard-rescue";
constexpr std::string_view kHeader = "korvane-pasteboard-rescue 2\n";
// Written by the version before, which kept no "seen" lines: still resolved.
constexpr std::string_view kHeaderVersion1 = "korvane-pasteboard-rescue 1\n";
constexpr std::string_view kSalt = "salt ";
constexpr std::string_view kSaved = "saved ";
constexpr std::string_view kNote = "note ";
constexpr std::string_view kSeen = "seen ";
// Room for the notes of any run beside the saved contents.
constexpr std::size_t kMaxFileSize = kPasteboardSaveLimit + (16u << 20);

std::string last_error() { return std::strerror(errno); }

std::string hex_of(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) fmt::format_to(std::back_inserter(text), "{:02x}", c);
  return text;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

std::string note_line(const digest::Sha256& note) {
  return fmt::format("{}{}\n", kNote, digest::hex(note));
}

std::string seen_line(const SeenWrite& seen) {
  return fmt::format("{}{} {}\n", kSeen, seen.change_count, digest::hex(seen.contents));
}

std::optional<digest::Sha256> digest_of_hex(std::string_view hex) {
  auto bytes = bytes_of_hex(hex);
  if (!bytes || bytes->size() != digest::Sha256{}.size()) return std::nullopt;
  digest::Sha256 digest;
  std::memcpy(digest.data(), bytes->data(), digest.size());
  return digest;
}

// "<change count> <64 hex>"
std::optional<SeenWrite> parse_seen(std::string_view text) {
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  SeenWrite seen;
  const char* end = text.data() + space;
  if (std::from_chars(text.data(), end, seen.change_count).ptr != end) return std::nullopt;
  auto contents = digest_of_hex(text.substr(space + 1));
  if (!contents) return std::nullopt;
  seen.contents = *contents;
  return seen;
}

// Appends one short line with one write: a process killed meanwhile leaves it whole or cut short.
Result<> append_line(const fs::path& file, const std::string& line) {
  UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 ||
      ::write(fd.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return fail(fmt::format("Cannot write {}: {}", utf8::lossy(file.string()), last_error()));
  }
  return {};
}

Result<> remove_file(const fs::path& file) {
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    return fail(fmt::format("Cannot remove {}: {}", utf8::lossy(file.string()), last_error()));
  }
  return {};
}

// The text of the one item of plain text that writing a text leaves, when that is all `now` is.
const std::string* only_plain_text(const platform::PasteboardRead& now) {
  if (!now.left_out.empty() || now.contents.items.size() != 1) return nullptr;
  const platform::PasteboardItem& item = now.contents.items.front();
  if (item.types.size() != 1) return nullptr;
  return item.find(platform::kPlainTextType);
}

// Takes the line at the front of `rest` that starts with `key`, without key and newline.
std::optional<std::string_view> take_line(std::string_view& rest, std::string_view key) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos || !rest.starts_with(key)) return std::nullopt;
  std::string_view value = rest.substr(key.size(), end - key.size());
  rest.remove_prefix(end + 1);
  return value;
}

}  // namespace

digest::Sha256 RescueRecord::note_of(std::string_view text) const {
  std::string salted = salt;
  salted.append(text);
  return digest::sha256(salted);
}

digest::Sha256 RescueRecord::digest_of(const platform::PasteboardContents& contents) const {
  // Told apart from the notes of texts, whose bytes could be anything.
  std::string salted = salt;
  salted.append("contents\n");
  salted.append(platform::encode_pasteboard(contents));
  return digest::sha256(salted);
}

std::optional<SeenWrite> RescueRecord::seen_after_last_write(
    const platform::PasteboardRead& now) const {
  if (writes.empty() || !now.left_out.empty() || now.contents.items.size() != 1) {
    return std::nullopt;
  }
  const std::string* text = now.contents.items.front().find(platform::kPlainTextType);
  if (!text || note_of(*text) != writes.back().note) return std::nullopt;
  return SeenWrite{now.change_count, digest_of(now.contents)};
}

bool RescueRecord::holds_ours(const platform::PasteboardRead& now) const {
  if (now.left_out.empty()) {
    const SeenWrite as_now{now.change_count, digest_of(now.contents)};
    for (const auto& w : writes) {
      if (w.seen == as_now) return true;
    }
  }
  const std::string* text = only_plain_text(now);
  if (!text) return false;
  const digest::Sha256 note = note_of(*text);
  for (const auto& w : writes) {
    if (!w.seen && w.note == note) return true;
  }
  return false;
}

Result<bool> pasteboard_holds_ours(platform::Pasteboard& pasteboard, const RescueRecord& record) {
  auto now = pasteboard.read(kOursCheckLimit);
  if (!now) return fail("Cannot read the pasteboard: " + now.error());
  return record.holds_ours(*now);
}

std::optional<fs::path> rescue_file_path(platform::Paths& paths) {
  auto dir = paths.runtime_directory();
  if (!dir) return std::nullopt;
  return *dir / kFileName;
}

Result<RescueFile> RescueFile::create(const fs::path& file, const RescueRecord& record) {
  if (auto dir = files::open_private_directory(file.parent_path()); !dir) return fail(dir.error());
  const std::string saved = platform::encode_pasteboard(record.saved);
  std::string text = fmt::format("{}{}{}\n{}{}\n", kHeader, kSalt, hex_of(record.salt), kSaved,
                                 saved.size());
  text += saved;
  for (const auto& w : record.writes) {
    text += note_line(w.note);
    if (w.seen) text += seen_line(*w.seen);
  }
  if (auto written = files::replace_file(file, text, 0600); !written) {
    return fail(fmt::format("Cannot write {}: {}", utf8::lossy(file.string()), written.error()));
  }
  return RescueFile(file);
}

Result<> RescueFile::note(const digest::Sha256& note) { return append_line(file_, note_line(note)); }

Result<> RescueFile::seen(const SeenWrite& seen) { return append_line(file_, seen_line(seen)); }

Result<> RescueFile::remove() { return remove_file(file_); }

Result<RescueRecord> read_rescue_file(const fs::path& file) {
  auto text = files::read_all(file, kMaxFileSize, files::FinalLink::refuse);
  if (!text) return fail(text.error());
  const auto damaged = [] { return fail("the file is damaged"); };
  std::string_view rest = *text;
  if (rest.starts_with(kHeader)) {
    rest.remove_prefix(kHeader.size());
  } else if (rest.starts_with(kHeaderVersion1)) {
    rest.remove_prefix(kHeaderVersion1.size());
  } else {
    return damaged();
  }
  RescueRecord record;
  auto salt_hex = take_line(rest, kSalt);
  auto salt = salt_hex ? bytes_of_hex(*salt_hex) : std::nullopt;
  if (!salt) return damaged();
  record.salt = std::move(*salt);
  auto size_text = take_line(rest, kSaved);
  std::size_t size = 0;
  if (!size_text || std::from_chars(size_text->data(), size_text->data() + size_text->size(), size)
                            .ptr != size_text->data() + size_text->size() ||
      size > rest.size()) {
    return damaged();
  }
  auto saved = platform::decode_pasteboard(rest.substr(0, size));
  if (!saved) return damaged();
  record.saved = std::move(*saved);
  rest.remove_prefix(size);
  for (;;) {
    if (auto note_hex = take_line(rest, kNote)) {
      auto note = digest_of_hex(*note_hex);
      if (!note) return damaged();
      record.writes.push_back({*note, std::nullopt});
    } else if (auto seen_text = take_line(rest, kSeen)) {
      auto seen = parse_seen(*seen_text);
      // Each write is seen once, after its note.
      if (!seen || record.writes.empty() || record.writes.back().seen) return damaged();
      record.writes.back().seen = *seen;
    } else {
      break;
    }
  }
  // What is left is a line cut short (no line's end), or nothing.
  if (rest.find('\n') != std::string_view::npos) return damaged();
  return record;
}

Result<Recovery> recover_pasteboard(platform::Pasteboard& pasteboard, const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) return Recovery::none;
  auto record = read_rescue_file(file);
  if (!record) {
    log::warn(log::kExecutor, "The pasteboard saved by a run that ended by force cannot be read "
                              "({}); it is discarded",
              record.error());
    if (auto removed = remove_file(file); !removed) return fail(removed.error());
    return Recovery::unreadable;
  }
  if (record->writes.empty()) {
    if (auto removed = remove_file(file); !removed) return fail(removed.error());
    return Recovery::nothing_typed;
  }
  auto ours = pasteboard_holds_ours(pasteboard, *record);
  if (!ours) return fail(ours.error());
  if (!*ours) {
    log::info(log::kExecutor,
              "Something was copied after a run that ended by force: the pasteboard is left as "
              "it is and what that run had saved is discarded");
    if (auto removed = remove_file(file); !removed) return fail(removed.error());
    return Recovery::kept_new_copy;
  }
  if (auto written = pasteboard.write(record->saved); !written) {
    return fail("Cannot put the pasteboard back: " + written.error());
  }
  log::info(log::kExecutor, "Put back the pasteboard that a run ended by force had saved ({} "
                            "items) in place of what that run had typed",
            record->saved.items.size());
  if (auto removed = remove_file(file); !removed) return fail(removed.error());
  return Recovery::restored;
}

}  // namespace korvane::executor
