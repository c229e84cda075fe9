#pragma once
// The rehearsal's record, kept from the messages its page sends (sim/page_html.hpp lists them),
// in the simulated target's form (sim/record.hpp), so that the checks of a simulated target's
// record read this one too. Times are seconds since the program started.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/record.hpp"
#include "support/result.hpp"

namespace korvane::rehearsal {

using Clock = std::chrono::steady_clock;

// What a page message asks of the program besides the record.
struct PageEvent {
  enum class Kind { Loaded, Shown, Values, Left, Press, Commit } kind = Kind::Loaded;
  std::size_t screen = 0;  // Shown, Values, Left
  // Commit: the field, its text and the field's format; the answer is `answer_script`.
  std::string field;
  std::string text;
  std::string format;
};

class PageRecord {
 public:
  PageRecord(std::int32_t pid, Clock::time_point started) : pid_(pid), started_(started) {}

  // Reads one message and follows it in the record. A malformed message is refused whole.
  Result<PageEvent> take(std::string_view message, Clock::time_point now);

  std::string json(Clock::time_point now) const;
  const sim::Record& record() const { return record_; }

 private:
  double seconds(Clock::time_point t) const;

  std::int32_t pid_;
  Clock::time_point started_;
  sim::Record record_;
  std::optional<std::size_t> showing_;  // index into record_.screens of the visit now shown
};

// The script that puts a committed field's formatted text back into the page.
std::string answer_script(const PageEvent& commit);

}  // namespace korvane::rehearsal
