/*
 * Paints a framed container whose caption interrupts the top line of the frame. Messages go first
 * to the handling shared by containers and reach Component only when that leaves them unanswered.
 * Sizes are kept in design units and become device pixels through Px while painting.
 */
#include "GroupBox.h"

#include "WindowClasses.h"
#include "text/Text.win.h"

namespace ui {

GroupBox::GroupBox(Component* Owner, Text Name) : Component(Owner, Kind::GroupBox, std::move(Name)) {}

void GroupBox::CreateWnd() { MakeControl(detail::kGroupClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT); }

void GroupBox::SetCaption(const Text& Caption) {
  Component::SetCaption(Caption);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void GroupBox::PaintContent(HDC Dc, const RECT& Clip) {
  FillRect(Dc, &Clip, GetSysColorBrush(COLOR_BTNFACE));
  // An empty caption is measured as "0", so the frame still starts half a line down.
  const SIZE text{Px(TextExtent(caption_.empty() ? Text(u"0") : caption_).cx),
                  Px(TextExtent(caption_.empty() ? Text(u"0") : caption_).cy)};
  RECT frame{0, text.cy / 2, Px(width_), Px(height_)};
  DrawEdge(Dc, &frame, EDGE_ETCHED, BF_RECT);
  if (!caption_.empty()) {
    HGDIOBJ old = SelectObject(Dc, FontHandle());
    // The opaque background covers the frame line behind the caption, and the added spaces leave a
    // gap beside it.
    SetBkMode(Dc, OPAQUE);
    SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(Dc, GetSysColor(enabled_ ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT r{Px(8), 0, Px(width_ - 8), text.cy};
    Text s = u" " + caption_ + u" ";
    DrawTextW(Dc, W(s), static_cast<int>(s.size()), &r, DT_LEFT | DT_SINGLELINE);
    SelectObject(Dc, old);
  }
  detail::PaintWindowless(*this, Dc, Clip);
}

LRESULT GroupBox::HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  LRESULT result = 0;
  if (detail::ContainerWindowMessage(*this, Wnd, Msg, W, L, result)) return result;
  return Component::HandleMessage(Wnd, Msg, W, L);
}

}  // namespace ui
