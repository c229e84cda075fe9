/*
 * Collects the actions a run carried out and the charities that went through, keyed by charity
 * index. begin_charity has to come first, since add_actions and finish_charity do nothing for an
 * index it has not stored. New actions wait in unreported_ until note moves them into the next
 * progress update that is not Starting, so note must run before that update is sent. It also
 * counts the completions without a concern, and finish_charity needs at least one to list the
 * charity as entered.
 */
#include "automation/executor/entry_record.hpp"

#include <fmt/format.h>

#include <ctime>

namespace korvane::executor {

std::string utc_timestamp(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  if (gmtime_r(&seconds, &utc) == nullptr) return {};
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

void EntryRecord::begin_charity(std::size_t charity_index, std::size_t guide_index,
                                const guide::Charity& charity) {
  // Beginning an index again replaces its entry and puts the completed count back to 0.
  charities_[charity_index] = Charity{guide_index, charity.charity_id, charity.charity_name, 0};
}

void EntryRecord::add_actions(std::size_t charity_index, std::size_t screen_index,
                              const guide::Screen& screen,
                              const std::vector<driver::ActionPerformed>& done) {
  const auto found = charities_.find(charity_index);
  if (found == charities_.end()) return;
  const Charity& charity = found->second;
  for (const auto& action : done) {
    // An index past the screen's actions leaves the planned value empty; the action is still
    // recorded.
    const guide::Action* planned = action.action_index < screen.actions.size()
                                       ? &screen.actions[action.action_index]
                                       : nullptr;
    unreported_.push_back(ActionEntry{charity_index, charity.guide_index, charity.id, charity.name,
                                      screen_index, screen.screen_name,
                                      std::string(guide::json_name(action.type)), action.field,
                                      planned ? planned->value : std::nullopt, action.typed,
                                      action.shown, utc_timestamp(action.at)});
    // A copy, because note later moves the strings out of the unreported entry.
    actions_.push_back(unreported_.back());
  }
}

void EntryRecord::note(ProgressUpdate& update, const std::optional<std::string>& concern) {
  // An attempt that ended without a record of its own (a recovery that failed) is in the
  // run's record only.
  if (update.status != ProgressStatus::Starting && !unreported_.empty()) {
    for (auto& entry : unreported_) {
      if (entry.charity_index == update.charity_index &&
          entry.screen_index == update.screen_index) {
        update.entries.push_back(std::move(entry));
      }
    }
    unreported_.clear();
  }
  if (update.status != ProgressStatus::Completed || concern) return;
  if (auto found = charities_.find(update.charity_index); found != charities_.end()) {
    ++found->second.completed;
  }
}

bool EntryRecord::finish_charity(std::size_t charity_index,
                                 const std::vector<ScreenNotEntered>& screens_not_entered,
                                 std::chrono::system_clock::time_point at) {
  const auto found = charities_.find(charity_index);
  // Without this, a charity whose screens were all passed over as optional, and so left no doubt,
  // would count as entered.
  if (found == charities_.end() || found->second.completed == 0) return false;
  for (const auto& screen : screens_not_entered) {
    if (screen.charity_index == charity_index) return false;
  }
  const Charity& charity = found->second;
  entered_.push_back(CharityEntered{charity_index, charity.guide_index, charity.id, charity.name,
                                    utc_timestamp(at)});
  return true;
}

}  // namespace korvane::executor
