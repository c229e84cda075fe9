#include <openssl/evp.h>

#include "support/sha256.hpp"

namespace korvane::digest {

Sha256 sha256(std::string_view bytes) {
  Sha256 digest{};
  unsigned int size = 0;
  // Cannot fail for a built-in digest short of the process running out of memory; the digest
  // then stays zero, which matches nothing.
  (void)EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace korvane::digest
