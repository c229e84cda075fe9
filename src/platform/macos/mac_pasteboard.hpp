#pragma once
// The pasteboard seam over AppKit's NSPasteboard (mac_pasteboard.mm, built on Apple only): every
// item of the pasteboard with every type it offers, read and written back whole.
#include <string>

#include "platform/pasteboard.hpp"

namespace korvane::macos {

class MacPasteboard final : public platform::Pasteboard {
 public:
  // The general pasteboard, the one every application copies to and pastes from.
  MacPasteboard();
  // A pasteboard of its own, which no other application uses (for tests); released with it.
  static MacPasteboard unique();
  MacPasteboard(MacPasteboard&& other) noexcept;
  MacPasteboard& operator=(MacPasteboard&&) = delete;
  ~MacPasteboard() override;

  std::int64_t change_count() override;
  Result<platform::PasteboardRead> read(std::size_t limit) override;
  Result<> write(const platform::PasteboardContents& contents) override;

 private:
  explicit MacPasteboard(std::string name, bool owned) : name_(std::move(name)), owned_(owned) {}
  std::string name_;  // empty: the general pasteboard
  bool owned_ = false;
};

}  // namespace korvane::macos
