#pragma once
// The general pasteboard of the simulated desktop: the desktop directory's `pasteboard` file,
// which the stand-in pbcopy and pbpaste share (they read and write its first item's plain text).
#include <filesystem>

#include "platform/pasteboard.hpp"

namespace korvane::sim_client {

class DesktopPasteboard final : public platform::Pasteboard {
 public:
  // An empty path: the desktop named by the environment.
  explicit DesktopPasteboard(std::filesystem::path desktop = {});

  std::int64_t change_count() override;
  Result<platform::PasteboardRead> read(std::size_t limit) override;
  Result<> write(const platform::PasteboardContents& contents) override;

 private:
  Result<std::filesystem::path> desktop();

  std::filesystem::path desktop_;
};

}  // namespace korvane::sim_client
