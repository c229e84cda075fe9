#include "automation/executor/entry_ledger.hpp"

namespace korvane::executor {

void EntryLedger::note(const ProgressUpdate& update, const std::optional<std::string>& concern) {
  const auto key = std::make_pair(update.charity_index, update.screen_index);
  if (concern) {
    in_doubt_.try_emplace(key, ScreenNotEntered{update.charity_index, update.charity_name,
                                                update.screen_index, update.screen_name,
                                                *concern});
    return;
  }
  if (update.status == ProgressStatus::Completed || update.status == ProgressStatus::Failed) {
    in_doubt_.erase(key);
  }
}

std::vector<ScreenNotEntered> EntryLedger::screens_not_entered() const {
  std::vector<ScreenNotEntered> out;
  out.reserve(in_doubt_.size());
  for (const auto& [key, screen] : in_doubt_) out.push_back(screen);
  return out;
}

}  // namespace korvane::executor
