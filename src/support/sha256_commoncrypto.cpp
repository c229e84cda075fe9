#include <CommonCrypto/CommonDigest.h>

#include <algorithm>

#include "support/sha256.hpp"

namespace korvane::digest {

Sha256 sha256(std::string_view bytes) {
  CC_SHA256_CTX context;
  CC_SHA256_Init(&context);
  // CC_LONG is 32 bits wide: longer input goes in parts.
  for (std::string_view rest = bytes; !rest.empty();) {
    const std::size_t part = std::min<std::size_t>(rest.size(), 1u << 30);
    CC_SHA256_Update(&context, rest.data(), static_cast<CC_LONG>(part));
    rest.remove_prefix(part);
  }
  Sha256 digest{};
  CC_SHA256_Final(digest.data(), &context);
  return digest;
}

}  // namespace korvane::digest
