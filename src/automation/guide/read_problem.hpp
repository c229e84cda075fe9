#pragma once
#include <cstddef>
#include <string>

namespace korvane::guide {

// The first problem met while reading a guide: its description and the byte offset of the last
// character read when it was found (-1: none).
struct ReadProblem {
  std::string description;
  std::ptrdiff_t last_read = -1;
};

}  // namespace korvane::guide
