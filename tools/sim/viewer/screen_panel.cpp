#include "screen_panel.hpp"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>

#include <algorithm>
#include <vector>

#include "screen_text.hpp"

namespace korvane::sim::viewer {

namespace {

const wxColour kPage(243, 244, 246);
const wxColour kCard(255, 255, 255);
const wxColour kBand(27, 94, 62);
const wxColour kInk(33, 37, 41);
const wxColour kMuted(108, 117, 125);
const wxColour kLine(173, 181, 189);
const wxColour kFocus(13, 110, 253);
const wxColour kPrimary(20, 108, 67);
const wxColour kMenuHover(222, 235, 255);

constexpr int kBandHeight = 40;
constexpr int kStatusHeight = 26;
constexpr int kMargin = 20;
constexpr int kIndent = 18;

wxString utf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

bool ticked(const ShownElement& e) { return !e.value.empty() && e.value != "0"; }

// Breaks text into lines that fit `width`, at spaces where it can.
std::vector<wxString> wrap(wxDC& dc, const wxString& text, int width) {
  std::vector<wxString> lines;
  wxString line;
  for (const wxString& word : wxSplit(text, ' ', '\0')) {
    wxString candidate = line.empty() ? word : line + " " + word;
    if (!line.empty() && dc.GetTextExtent(candidate).x > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = candidate;
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

// Fits one line into `width`, ending in an ellipsis when cut.
wxString fit(wxDC& dc, const wxString& text, int width) {
  if (dc.GetTextExtent(text).x <= width) return text;
  wxString cut = text;
  while (!cut.empty() && dc.GetTextExtent(cut + wxString::FromUTF8("\u2026")).x > width) cut.RemoveLast();
  return cut + wxString::FromUTF8("\u2026");
}

struct Fonts {
  wxFont normal, small, bold, heading, banner;
  explicit Fonts(const wxFont& base) {
    normal = base;
    normal.SetPointSize(10);
    small = normal.Smaller();
    bold = normal.Bold();
    heading = normal;
    heading.SetPointSize(15);
    heading.MakeBold();
    banner = normal;
    banner.SetPointSize(11);
    banner.MakeBold();
  }
};

// One element placed on the page: where it goes and how tall it is.
struct Placed {
  const ShownElement* element;
  wxRect rect;
};

bool is_button(const ShownElement& e) { return e.role == "AXButton"; }

int button_width(wxDC& dc, const Fonts& f, const ShownElement& e) {
  dc.SetFont(f.bold);
  return std::max(96, dc.GetTextExtent(utf8(e.title)).x + 32);
}

int label_height(wxDC& dc, const Fonts& f, const ShownElement& e, int width) {
  if (e.title.empty()) return 0;
  dc.SetFont(f.normal);
  return static_cast<int>(wrap(dc, utf8(e.title), width).size()) * dc.GetCharHeight() + 4;
}

// Lays the rows out top to bottom from y = 0; consecutive buttons share a row.
std::vector<Placed> lay_out(wxDC& dc, const Fonts& f, const std::vector<ShownElement>& elements,
                            int width) {
  std::vector<Placed> placed;
  int y = 0;
  for (std::size_t i = 0; i < elements.size();) {
    const ShownElement& e = elements[i];
    const int x = e.depth * kIndent;
    const int w = width - x;
    if (is_button(e)) {
      int bx = x, row_top = y;
      for (; i < elements.size() && is_button(elements[i]); ++i) {
        int bw = button_width(dc, f, elements[i]);
        if (bx > x && bx + bw > width) {
          bx = x;
          row_top += 28 + 8;
        }
        placed.push_back({&elements[i], wxRect(bx, row_top, bw, 28)});
        bx += bw + 10;
      }
      y = row_top + 28 + 14;
      continue;
    }
    int h;
    if (e.role == "AXTextField" || e.role == "AXPopUpButton") {
      h = label_height(dc, f, e, w) + 28;
    } else if (e.role == "AXCheckBox" || e.role == "AXRadioButton") {
      dc.SetFont(f.normal);
      h = std::max(20, static_cast<int>(wrap(dc, utf8(e.title), w - 26).size()) * dc.GetCharHeight());
    } else {
      dc.SetFont(e.role == "AXStaticText" || e.role == "AXLink" ? f.normal : f.bold);
      h = static_cast<int>(wrap(dc, utf8(e.title.empty() ? e.role : e.title), w).size()) *
          dc.GetCharHeight();
    }
    placed.push_back({&e, wxRect(x, y, w, h)});
    y += h + 12;
    ++i;
  }
  return placed;
}

void draw_lines(wxDC& dc, const std::vector<wxString>& lines, int x, int y) {
  for (const auto& line : lines) {
    dc.DrawText(line, x, y);
    y += dc.GetCharHeight();
  }
}

void draw_box(wxDC& dc, const wxRect& box, bool focused) {
  dc.SetBrush(wxBrush(kCard));
  dc.SetPen(wxPen(focused ? kFocus : kLine, focused ? 2 : 1));
  dc.DrawRoundedRectangle(box, 3);
}

void draw_element(wxDC& dc, const Fonts& f, const Placed& p) {
  const ShownElement& e = *p.element;
  const wxRect& r = p.rect;
  dc.SetTextForeground(kInk);
  if (e.role == "AXTextField" || e.role == "AXPopUpButton") {
    dc.SetFont(f.normal);
    int y = r.y;
    if (!e.title.empty()) {
      auto lines = wrap(dc, utf8(e.title), r.width);
      draw_lines(dc, lines, r.x, y);
      y += static_cast<int>(lines.size()) * dc.GetCharHeight() + 4;
    }
    const bool popup = e.role == "AXPopUpButton";
    wxRect box(r.x, y, popup ? std::min(r.width, 260) : r.width, 26);
    draw_box(dc, box, e.focused || e.menu_open);
    const int text_y = box.y + (box.height - dc.GetCharHeight()) / 2;
    const int room = box.width - (popup ? 34 : 16);
    if (popup) {
      dc.SetTextForeground(e.value.empty() ? kMuted : kInk);
      dc.DrawText(fit(dc, e.value.empty() ? wxString::FromUTF8("\u2014") : utf8(e.value), room),
                  box.x + 8, text_y);
      const int ax = box.GetRight() - 18, ay = box.y + 11;
      wxPoint arrow[] = {{ax, ay}, {ax + 10, ay}, {ax + 5, ay + 6}};
      dc.SetBrush(wxBrush(kMuted));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawPolygon(3, arrow);
    } else {
      wxString shown = fit(dc, utf8(e.value), room);
      dc.DrawText(shown, box.x + 8, text_y);
      if (e.focused) {  // the caret after the text
        const int cx = box.x + 9 + dc.GetTextExtent(shown).x;
        dc.SetPen(wxPen(kInk, 1));
        dc.DrawLine(cx, box.y + 5, cx, box.GetBottom() - 4);
      }
    }
  } else if (e.role == "AXCheckBox" || e.role == "AXRadioButton") {
    const bool on = ticked(e);
    const wxRect mark(r.x, r.y + 2, 16, 16);
    dc.SetPen(wxPen(e.focused ? kFocus : (on ? kFocus : kLine), e.focused ? 2 : 1));
    if (e.role == "AXCheckBox") {
      dc.SetBrush(wxBrush(on ? kFocus : kCard));
      dc.DrawRoundedRectangle(mark, 3);
      if (on) {
        dc.SetPen(wxPen(*wxWHITE, 2));
        dc.DrawLine(mark.x + 4, mark.y + 8, mark.x + 7, mark.y + 11);
        dc.DrawLine(mark.x + 7, mark.y + 11, mark.x + 12, mark.y + 4);
      }
    } else {
      dc.SetBrush(wxBrush(kCard));
      dc.DrawCircle(mark.x + 8, mark.y + 8, 8);
      if (on) {
        dc.SetBrush(wxBrush(kFocus));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawCircle(mark.x + 8, mark.y + 8, 4);
      }
    }
    dc.SetFont(f.normal);
    dc.SetTextForeground(kInk);
    draw_lines(dc, wrap(dc, utf8(e.title), r.width - 26), r.x + 26, r.y + 2);
  } else if (is_button(e)) {
    const bool primary = e.title == "Continue" || e.title == "Done";
    dc.SetBrush(wxBrush(primary ? kPrimary : kCard));
    dc.SetPen(wxPen(e.focused ? kFocus : (primary ? kPrimary : kLine), e.focused ? 2 : 1));
    dc.DrawRoundedRectangle(r, 5);
    dc.SetFont(f.bold);
    dc.SetTextForeground(primary ? *wxWHITE : kPrimary);
    wxString title = fit(dc, utf8(e.title), r.width - 12);
    auto size = dc.GetTextExtent(title);
    dc.DrawText(title, r.x + (r.width - size.x) / 2, r.y + (r.height - size.y) / 2);
  } else {
    wxFont font = f.bold;
    wxColour ink = kInk;
    wxString text = utf8(e.title);
    if (e.role == "AXStaticText") font = f.normal;
    if (e.role == "AXLink") {
      font = f.normal.Underlined();
      ink = kFocus;
    }
    if (e.role == "AXGroup") ink = kMuted;
    if (text.empty()) {  // an element of another kind without a title: say what it is
      text = utf8(e.role);
      ink = kMuted;
      font = f.small;
    }
    dc.SetFont(font);
    dc.SetTextForeground(ink);
    draw_lines(dc, wrap(dc, text, r.width), r.x, r.y);
  }
}

// The open menu goes over what lies below its pop-up, as a real one does.
void draw_menu(wxDC& dc, const Fonts& f, const Placed& p, int top_limit, int bottom_limit) {
  const ShownElement& e = *p.element;
  constexpr int kItem = 22;
  const int width = std::min(p.rect.width, 260);
  const int count = static_cast<int>(e.menu.size());
  // Below the pop-up while a fair part of the list fits there; otherwise moved up over it.
  int top = p.rect.GetBottom() + 2;
  const int wanted = count * kItem + 8;
  if (top + wanted > bottom_limit && (bottom_limit - top) / kItem < std::min(count, 8))
    top = std::max(top_limit, bottom_limit - wanted);
  const int fits = std::max(2, (bottom_limit - top - 8) / kItem);
  const bool cut = count > fits;
  const int shown = cut ? fits - 1 : count;
  // A long list starts where the chosen item can be seen.
  int first = 0;
  if (cut) {
    auto chosen = std::find(e.menu.begin(), e.menu.end(), e.value);
    if (chosen != e.menu.end())
      first = std::clamp(static_cast<int>(chosen - e.menu.begin()) - shown / 2, 0, count - shown);
  }
  const wxRect menu(p.rect.x, top, width, (shown + (cut ? 1 : 0)) * kItem + 8);

  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(0, 0, 0, 40)));
  dc.DrawRoundedRectangle(menu.x + 2, menu.y + 3, menu.width, menu.height, 5);
  dc.SetBrush(wxBrush(kCard));
  dc.SetPen(wxPen(kLine, 1));
  dc.DrawRoundedRectangle(menu, 5);
  dc.SetFont(f.normal);
  int y = menu.y + 4;
  for (int i = first; i < first + shown; ++i, y += kItem) {
    const std::string& item = e.menu[static_cast<std::size_t>(i)];
    if (item == e.value) {
      dc.SetBrush(wxBrush(kMenuHover));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(menu.x + 3, y, menu.width - 6, kItem);
      dc.SetTextForeground(kInk);
      dc.DrawText(wxString::FromUTF8("\u2713"), menu.x + 8, y + 3);
    }
    dc.SetTextForeground(kInk);
    dc.DrawText(fit(dc, utf8(item), menu.width - 36), menu.x + 26, y + 3);
  }
  if (cut) {
    dc.SetTextForeground(kMuted);
    dc.DrawText(wxString::Format(wxString::FromUTF8("\u2026 %d more of %d"), count - shown, count),
                menu.x + 26, y + 3);
  }
}

void draw_centred(wxDC& dc, const wxString& text, const wxRect& area) {
  auto size = dc.GetTextExtent(text);
  dc.DrawText(text, area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
}

}  // namespace

ScreenPanel::ScreenPanel(wxWindow* parent, std::filesystem::path desktop)
    : wxPanel(parent, wxID_ANY), desktop_(std::move(desktop)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &ScreenPanel::on_paint, this);
}

void ScreenPanel::show(const FeedState& state) {
  const bool same = painted_once_ && state.status == state_.status && state.pid == state_.pid &&
                    state.message == state_.message && state.snapshot == state_.snapshot;
  if (same) return;
  state_ = state;
  painted_once_ = true;
  Refresh(false);
}

void ScreenPanel::on_paint(wxPaintEvent&) {
  wxAutoBufferedPaintDC paint_dc(this);
  wxGCDC dc(paint_dc);
  const wxSize size = GetClientSize();
  const Fonts f(GetFont());

  dc.SetBackground(wxBrush(kPage));
  dc.Clear();

  const ScreenSnapshot* s = state_.snapshot ? &*state_.snapshot : nullptr;
  const bool ended = state_.status == FeedState::Status::Ended;

  // The application's own band: banner and window title.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(ended ? kMuted : kBand));
  dc.DrawRectangle(0, 0, size.x, kBandHeight);
  dc.SetTextForeground(*wxWHITE);
  dc.SetFont(f.banner);
  const int band_text_y = (kBandHeight - dc.GetCharHeight()) / 2;
  dc.DrawText(utf8(s && !s->banner.empty() ? s->banner : std::string("Simulated tax program")),
              kMargin, band_text_y);
  if (s && !s->window_title.empty()) {
    dc.SetFont(f.small);
    wxString title = utf8(s->window_title + " (simulated)");
    dc.DrawText(title, size.x - kMargin - dc.GetTextExtent(title).x,
                (kBandHeight - dc.GetCharHeight()) / 2);
  }

  // The page.
  const wxRect card(kMargin / 2, kBandHeight + kMargin / 2, size.x - kMargin,
                    size.y - kBandHeight - kStatusHeight - kMargin);
  dc.SetBrush(wxBrush(kCard));
  dc.SetPen(wxPen(wxColour(222, 226, 230), 1));
  dc.DrawRoundedRectangle(card, 6);
  const int left = card.x + kMargin / 2 + 4;
  const int width = card.width - kMargin - 8;

  dc.SetClippingRegion(wxRect(card).Deflate(1));
  if (!s || state_.status == FeedState::Status::Waiting ||
      state_.status == FeedState::Status::Refused) {
    dc.SetFont(f.normal);
    dc.SetTextForeground(kMuted);
    draw_centred(dc, state_.status == FeedState::Status::Refused ? "No screen to show"
                                                                  : wxString::FromUTF8("Waiting for the simulated application\u2026"),
                 card);
  } else if (!s->running) {
    dc.SetFont(f.heading);
    dc.SetTextForeground(kMuted);
    draw_centred(dc, "The application has quit", card);
  } else if (s->loading) {
    dc.SetFont(f.normal);
    dc.SetTextForeground(kMuted);
    draw_centred(dc, wxString::FromUTF8("Loading\u2026"), card);
  } else {
    int y = card.y + 14;
    if (!s->heading.empty()) {
      dc.SetFont(f.heading);
      dc.SetTextForeground(kInk);
      auto lines = wrap(dc, utf8(s->heading), width);
      draw_lines(dc, lines, left, y);
      y += static_cast<int>(lines.size()) * dc.GetCharHeight() + 16;
    }
    auto placed = lay_out(dc, f, s->elements, width);
    // When the page is longer than the window, keep the element being worked on in view.
    int shift = 0;
    const int bottom = card.GetBottom() - 10;
    for (const auto& p : placed) {
      if (p.element->focused || p.element->menu_open) {
        const int needed = y + p.rect.GetBottom() - bottom;
        if (needed > 0) shift = std::min(needed + 20, y + p.rect.y - (card.y + 10));
        break;
      }
    }
    for (auto& p : placed) p.rect.Offset(left, y - shift);
    const Placed* menu_owner = nullptr;
    for (const auto& p : placed) {
      if (p.rect.GetBottom() < card.y || p.rect.y > card.GetBottom()) continue;
      draw_element(dc, f, p);
      if (p.element->menu_open) menu_owner = &p;
    }
    if (menu_owner) draw_menu(dc, f, *menu_owner, card.y + 6, card.GetBottom() - 6);
  }
  dc.DestroyClippingRegion();

  // The status line.
  const wxRect status(0, size.y - kStatusHeight, size.x, kStatusHeight);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxColour(233, 236, 239)));
  dc.DrawRectangle(status);
  dc.SetFont(f.small);
  const bool background = s && state_.status == FeedState::Status::Watching && s->running &&
                          !s->frontmost;
  dc.SetTextForeground(background ? wxColour(176, 42, 55) : kInk);
  dc.DrawText(fit(dc, utf8(status_line(state_, desktop_)), status.width - 2 * kMargin), kMargin / 2,
              status.y + (kStatusHeight - dc.GetCharHeight()) / 2);
}

}  // namespace korvane::sim::viewer
