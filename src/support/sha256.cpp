#include <fmt/format.h>

#include "support/sha256.hpp"

namespace korvane::digest {

std::string hex(const Sha256& digest) {
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) fmt::format_to(std::back_inserter(text), "{:02x}", byte);
  return text;
}

}  // namespace korvane::digest
