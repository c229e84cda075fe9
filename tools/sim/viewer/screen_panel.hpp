#pragma once
// Paints a target's screen from its snapshot: banner, heading, the fields with their text, the
// pop-ups (and their open menu), check boxes, radio buttons and buttons, and a status line.
// Read-only: nothing here is clickable.
#include <wx/panel.h>

#include <filesystem>

#include "screen_feed.hpp"

namespace korvane::sim::viewer {

class ScreenPanel : public wxPanel {
 public:
  ScreenPanel(wxWindow* parent, std::filesystem::path desktop);

  // Takes the feed's state; repaints only when something changed.
  void show(const FeedState& state);

 private:
  void on_paint(wxPaintEvent& event);

  std::filesystem::path desktop_;
  FeedState state_;
  bool painted_once_ = false;
};

}  // namespace korvane::sim::viewer
