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

PasteboardKeeper::~PasteboardKeeper() { put_back(); }

void PasteboardKeeper::before_write(std::string_view text) {
  if (!saved_) save();
  const digest::Sha256 note = record_.note_of(text);
  record_.notes.push_back(note);
  if (!file_) return;
  if (file_->note(note)) return;
  // Without the note, a forced end would leave this text taken for the user's: the file is
  // written again whole.
  auto rewritten = RescueFile::create(file_->path(), record_);
  if (!rewritten) {
    log::warn(log::kExecutor, "The pasteboard's note for a run ended by force cannot be kept: {}",
              rewritten.error());
  }
}

void PasteboardKeeper::save() {
  saved_ = true;
  const auto file = rescue_file_path(paths_);
  // A file there now is a leftover of a run that ended by force (a run holds the run lock):
  // resolved first, or the text that run left on the pasteboard would be saved as the user's.
  if (file) {
    if (auto recovered = recover_pasteboard(pasteboard_, *file); !recovered) {
      log::warn(log::kExecutor, "The pasteboard saved by a run that ended by force is left: {}",
                recovered.error());
    }
  }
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
    return;
  }
  auto created = RescueFile::create(*file, record_);
  if (!created) {
    log::warn(log::kExecutor,
              "A run ended by force would leave its last value on the pasteboard: {}",
              created.error());
    return;
  }
  file_ = std::move(*created);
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
