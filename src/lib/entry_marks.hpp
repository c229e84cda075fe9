#pragma once
// Which charities of a guide were entered, kept across runs and restarts so that none is
// entered twice by accident. One file of the application's own (0600 in a 0700 directory),
// per guide year: each charity's id and name and when it was entered, never an amount.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "automation/executor/records.hpp"
#include "automation/guide/guide.hpp"
#include "platform/paths.hpp"
#include "support/result.hpp"

namespace korvane::lib {

inline constexpr const char* kEntryMarksFile = "entered-charities.json";

// A charity of the guide that a run entered.
struct EntryMark {
  std::size_t guide_index = 0;
  std::optional<std::string> charity_id;
  std::string charity_name;
  std::string entered_at;  // UTC, "2027-01-04T10:42:13Z"

  friend bool operator==(const EntryMark&, const EntryMark&) = default;
};

class EntryMarks {
 public:
  // The file in `dir`; nothing is read or made until it is used.
  explicit EntryMarks(std::filesystem::path dir) : dir_(std::move(dir)) {}
  // In the application's data directory; fails when the system cannot tell where that is.
  static Result<EntryMarks> of(platform::Paths& paths);

  // The guide's charities that carry a mark, in guide order. A charity is the one marked when
  // the year, the id and the name all agree. A damaged file reads as no marks (the log says
  // so); the next change sets it aside as "<name>.damaged".
  Result<std::vector<EntryMark>> read(const guide::Guide& guide) const;
  // Marks the charities a run entered (a later mark of the same charity replaces the earlier).
  Result<> mark(const guide::Guide& guide, const std::vector<executor::CharityEntered>& entered);
  // Forgets the marks of the guide's charities at `positions`, or of all of them; answers how
  // many were forgotten.
  Result<std::size_t> forget(const guide::Guide& guide,
                             const std::optional<std::vector<std::uint64_t>>& positions);

  std::filesystem::path file() const { return dir_ / kEntryMarksFile; }

 private:
  std::filesystem::path dir_;
};

// EntryMark lists as the commands answer them: [{"guideIndex":0,"charityId":...,
// "charityName":...,"enteredAt":...}].
std::string to_json(const std::vector<EntryMark>& marks);

}  // namespace korvane::lib
