#pragma once
// Typing goes through the general pasteboard, whose contents are the user's: the run saves every
// item with every type just before its first write and puts them back when it ends, however it
// ends, so that the user loses nothing they had copied and no personal data of the run is left
// there for clipboard histories and other devices. A run that never writes neither reads nor
// writes the pasteboard. Between the first write and the end, the saved contents also wait in
// a private file (pasteboard_rescue.hpp) for a run ended by force.
#include <optional>
#include <string>
#include <string_view>

#include "automation/executor/pasteboard_rescue.hpp"
#include "platform/paths.hpp"
#include "platform/pasteboard.hpp"

namespace korvane::executor {

class PasteboardKeeper {
 public:
  PasteboardKeeper(platform::Pasteboard& pasteboard, platform::Paths& paths)
      : pasteboard_(pasteboard), paths_(paths) {}
  // Puts the user's contents back.
  ~PasteboardKeeper();
  PasteboardKeeper(const PasteboardKeeper&) = delete;
  PasteboardKeeper& operator=(const PasteboardKeeper&) = delete;

  // Before `text` goes on the pasteboard: the first time, first resolves what a run ended by
  // force left behind and saves the user's contents; every time, notes the text. Refuses the
  // write (and every later one) when that leftover cannot be resolved: the pasteboard may hold
  // the earlier run's value, which must not be saved as the user's, nor its file replaced.
  Result<> before_write(std::string_view text);
  // Once the text is on the pasteboard: remembers what the pasteboard is now, so that the end
  // can tell our write from a user's copy of the same words.
  void after_write();

 private:
  Result<> save();
  void put_back();
  void keep_whole_file();

  platform::Pasteboard& pasteboard_;
  platform::Paths& paths_;
  bool saved_ = false;
  std::optional<std::string> refused_;
  RescueRecord record_;
  std::optional<RescueFile> file_;
};

// The run's message when an earlier run's saved pasteboard stands in the way of its first write.
std::string leftover_unresolved_error(std::string_view why);

}  // namespace korvane::executor
