#pragma once
// SHA-256, from the system's own cryptography: CommonCrypto on Apple, OpenSSL's libcrypto
// elsewhere (CMake picks the file).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::digest {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256(std::string_view bytes);
// Lowercase hexadecimal, 64 characters.
std::string hex(const Sha256& digest);

}  // namespace korvane::digest
