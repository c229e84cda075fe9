#include "automation/executor/pasteboard_keeper.hpp"

#include <random>

#include <fmt/format.h>

#include "support/logging.hpp"

namespace korvane::executor {
namespace {

std::string random_salt() {
  std::random_device random;
  std::string salt;
  for (int i = 0; i < 4; ++i) {
    const auto word = static_cast<std::uint32_t>(random());
    for (int shift = 0; shift < 32; shift += 8) salt.push_back(static_cast<char>(word >> shift));
  }
  return salt;
}

// "public.tiff of item 1 (48000000 bytes), ..."
std::string describe(const std::vector<platform::LeftOut>& left_out) {
  std::string text;
  for (const auto& l : left_out) {
    if (!text.empty()) text += ", ";
    text += fmt::format("{} of item {} ({} bytes)", l.type, l.item + 1, l.size);
  }
  return text;
}

}  // namespace

std::string leftover_unresolved_error(std::string_view why) {
  return fmt::format(
      "Stopped before typing: an earlier run that was cut short saved your pasteboard, and it "
      "could not be put back ({}). Nothing was overwritten; start the run again to retry.",
      why);
}

PasteboardKeeper::~PasteboardKeeper() { put_back(); }

Result<> PasteboardKeeper::before_write(std::string_view text) {
  if (refused_) return fail(*refused_);
  if (!saved_) {
    if (auto saved = save(); !saved) return saved;
  }
  const digest::Sha256 note = record_.note_of(text);
  record_.writes.push_back({note, std::nullopt});
  if (file_ && !file_->note(note)) {
    // Without the note, a forced end would leave this text taken for the user's.
    keep_whole_file();
  }
  return {};
}

void PasteboardKeeper::after_write() {
  if (!saved_ || record_.writes.empty()) return;
  auto now = pasteboard_.read(kOursCheckLimit);
  if (!now) {
    log::warn(log::kExecutor, "Could not look at the pasteboard after typing: {}", now.error());
    return;
  }
  // Anything but our text is a copy made in between, and stays the user's.
  auto seen = record_.seen_after_last_write(*now);
  if (!seen) return;
  record_.writes.back().seen = *seen;
  if (file_ && !file_->seen(*seen)) keep_whole_file();
}

void PasteboardKeeper::keep_whole_file() {
  auto rewritten = RescueFile::create(file_->path(), record_);
  if (!rewritten) {
    log::warn(log::kExecutor, "The pasteboard's note for a run ended by force cannot be kept: {}",
              rewritten.error());
  }
}

Result<> PasteboardKeeper::save() {
  const auto file = rescue_file_path(paths_);
  // A file there now is a leftover of a run that ended by force (a run holds the run lock):
  // resolved first, or the text that run left on the pasteboard would be saved as the user's
  // and the file holding the user's contents replaced.
  if (file) {
    if (auto recovered = recover_pasteboard(pasteboard_, *file); !recovered) {
      log::error(log::kExecutor, "The pasteboard saved by a run that ended by force is left: {}",
                 recovered.error());
      refused_ = leftover_unresolved_error(recovered.error());
      return fail(*refused_);
    }
  }
  saved_ = true;
  if (auto read = pasteboard_.read(kPasteboardSaveLimit)) {
    record_.saved = std::move(read->contents);
    if (!read->left_out.empty()) {
      log::warn(log::kExecutor,
                "The pasteboard holds more than a run keeps ({} MiB); after the run it will lack "
                "{}",
                kPasteboardSaveLimit >> 20, describe(read->left_out));
    }
  } else {
    log::warn(log::kExecutor,
              "Could not read the pasteboard before the run: {}; it will be left empty after the "
              "run",
              read.error());
  }
  record_.salt = random_salt();
  if (!file) {
    log::warn(log::kExecutor, "No runtime directory: a run ended by force would leave its last "
                              "value on the pasteboard");
    return {};
  }
  auto created = RescueFile::create(*file, record_);
  if (!created) {
    log::warn(log::kExecutor,
              "A run ended by force would leave its last value on the pasteboard: {}",
              created.error());
    return {};
  }
  file_ = std::move(*created);
  return {};
}

void PasteboardKeeper::put_back() {
  if (!saved_) return;
  auto ours = pasteboard_holds_ours(pasteboard_, record_);
  if (!ours) {
    log::warn(log::kExecutor, "{}; the pasteboard is put back all the same", ours.error());
  } else if (!*ours) {
    log::info(log::kExecutor,
              "Something was copied during the run: the pasteboard is left as it is");
  }
  if (!ours || *ours) {
    if (auto written = pasteboard_.write(record_.saved); !written) {
      // The file stays: the next start tries again.
      log::warn(log::kExecutor, "Could not restore the pasteboard after the run: {}",
                written.error());
      return;
    }
  }
  if (file_) {
    if (auto removed = file_->remove(); !removed) log::warn(log::kExecutor, "{}", removed.error());
  }
}

}  // namespace korvane::executor
