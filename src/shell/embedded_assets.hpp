#pragma once
// The page files compressed into the executable at build time (see tools/embed_assets.cpp).
#include <cstddef>
#include <span>
#include <string_view>

namespace korvane::shell {

struct PackedAsset {
  std::string_view name;  // path below the page root, e.g. "assets/app-icon.png"
  const unsigned char* data;
  std::size_t packed_size;
  std::size_t size;  // size after inflating
};

// Defined in the generated source.
std::span<const PackedAsset> packed_assets();

}  // namespace korvane::shell
