#include "platform/sim_client/desktop_pasteboard.hpp"

#include "platform/sim_client/desktop_dir.hpp"

namespace korvane::sim_client {

DesktopPasteboard::DesktopPasteboard(std::filesystem::path desktop)
    : desktop_(std::move(desktop)) {}

Result<std::filesystem::path> DesktopPasteboard::desktop() {
  if (!desktop_.empty()) return desktop_;
  return open_desktop();
}

std::int64_t DesktopPasteboard::change_count() {
  auto dir = desktop();
  return dir ? read_pasteboard_state(*dir).change_count : 0;
}

Result<platform::PasteboardRead> DesktopPasteboard::read(std::size_t limit) {
  auto dir = desktop();
  if (!dir) return fail(dir.error());
  // The file is replaced whole, so one read sees one moment.
  PasteboardState state = read_pasteboard_state(*dir);
  return platform::PasteboardRead::of(state.contents, state.change_count, limit);
}

Result<> DesktopPasteboard::write(const platform::PasteboardContents& contents) {
  auto dir = desktop();
  if (!dir) return fail(dir.error());
  auto written = replace_pasteboard(*dir, contents.without_empty_items());
  if (!written) return fail(written.error());
  return {};
}

}  // namespace korvane::sim_client
