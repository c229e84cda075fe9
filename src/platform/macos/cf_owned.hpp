#pragma once
// Ownership of CoreFoundation references: a CFOwned holds one reference (from a Create or Copy
// call, or a retain) and releases it exactly once, on every path.
#include <utility>

#include "platform/macos/frameworks.hpp"

namespace korvane::macos {

template <class Ref>
class CFOwned {
 public:
  CFOwned() = default;
  // Adopts a reference the caller owns; NULL holds nothing.
  explicit CFOwned(Ref ref) : ref_(ref) {}
  CFOwned(CFOwned&& other) noexcept : ref_(std::exchange(other.ref_, nullptr)) {}
  CFOwned& operator=(CFOwned&& other) noexcept {
    if (this != &other) reset(std::exchange(other.ref_, nullptr));
    return *this;
  }
  CFOwned(const CFOwned&) = delete;
  CFOwned& operator=(const CFOwned&) = delete;
  ~CFOwned() { reset(); }

  Ref get() const { return ref_; }
  explicit operator bool() const { return ref_ != nullptr; }

  void reset(Ref ref = nullptr) {
    if (ref_) CFRelease(ref_);
    ref_ = ref;
  }

 private:
  Ref ref_ = nullptr;
};

}  // namespace korvane::macos
