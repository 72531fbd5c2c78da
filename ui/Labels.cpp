/*
 * Shows texts in two ways: one paints itself over its container's background, the other leaves the
 * painting to the system's STATIC control. A label measures its text again when caption, font,
 * wrap width or DPI changes and stores the result as its bounds. Measuring happens in device
 * pixels and the result is kept in design units, so Px and ToDesign frame each calculation. The
 * flags for measuring and drawing have to agree, or lines break elsewhere than the height allows
 * for.
 */
#include "Labels.h"

#include "WindowClasses.h"
#include "text/Text.win.h"

namespace ui {

// ---------------------------------------------------------------------------
// Label: a window of its own (so that its text can be read like any other
// control's) that paints its container's content as its background, which
// makes it transparent over pictures and gradients.

Label::Label(Component* Owner, Text Name) : Component(Owner, Kind::Label, std::move(Name)) { AdjustSize(); }

void Label::SetAutoSize(bool A) {
  autoSize_ = A;
  AdjustSize();
}

void Label::SetWrapWidth(int Width) {
  wrapWidth_ = Width;
  AdjustSize();
}

void Label::AdjustSize() {
  if (!autoSize_) return;
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, FontHandle());
  RECT r{0, 0, Px(wrapWidth_), 0};
  // A space gives an empty caption the height of one line; its width is set to 0 below.
  Text s = caption_.empty() ? Text(u" ") : caption_;
  DrawTextW(dc, W(s), static_cast<int>(s.size()), &r,
            DT_CALCRECT | DT_LEFT | DT_EXPANDTABS | (wrapWidth_ > 0 ? DT_WORDBREAK | DT_EDITCONTROL : 0));
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // A wrapped label keeps the full wrap width even when its longest line is shorter.
  const int w = caption_.empty() ? 0 : wrapWidth_ > 0 ? wrapWidth_ : ToDesign(r.right);
  const int h = ToDesign(r.bottom);
  if (w != width_ || h != height_) {
    // Taken before the bounds change, because the parent must repaint the area that the label
    // leaves.
    const RECT before = PixelRect();
    Component::SetBounds(left_, top_, w, h);
    if (HWND parent = ParentHandle()) InvalidateRect(parent, &before, FALSE);
  }
}

void Label::SetCaption(const Text& Caption) {
  caption_ = Caption;
  if (hwnd_) SetWindowTextW(hwnd_, W(caption_));
  AdjustSize();
  // AdjustSize repaints nothing when the new text has the old size, so the label is invalidated
  // here as well.
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Label::SetFont(const FontSpec& Font) {
  Component::SetFont(Font);
  AdjustSize();
}

void Label::CreateWnd() { MakeControl(detail::kLabelClass, 0); }

void Label::DpiChanged() {
  AdjustSize();
  Component::DpiChanged();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

LRESULT Label::HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  switch (Msg) {
    case WM_ERASEBKGND:
      // Nothing is erased, since Paint draws the background itself.
      return 1;
    case WM_NCHITTEST:
      // Mouse input passes through to the window beneath.
      return HTTRANSPARENT;
    case WM_SETFONT:
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(FontHandle());
    case WM_ENABLE:
      InvalidateRect(Wnd, nullptr, FALSE);
      return 0;
    case WM_PAINT:
      Paint(Wnd);
      return 0;
    default:
      return Component::HandleMessage(Wnd, Msg, W, L);
  }
}

void Label::Paint(HWND Wnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(Wnd, &ps);
  RECT client;
  GetClientRect(Wnd, &client);
  if (Component* container = Container()) {
    POINT old;
    const RECT place = PixelRect();
    // The container paints in its own coordinates. For a label at 40,20 the origin moves to
    // -40,-20, so the container's point 40,20 lands on the label's 0,0; the clip moves the other
    // way, from 0,0 to 40,20.
    SetViewportOrgEx(dc, -place.left, -place.top, &old);
    RECT clip = ps.rcPaint;
    OffsetRect(&clip, place.left, place.top);
    container->PaintContent(dc, clip);
    SetViewportOrgEx(dc, old.x, old.y, nullptr);
  }
  HGDIOBJ oldFont = SelectObject(dc, FontHandle());
  SetBkMode(dc, TRANSPARENT);
  // Grey for a disabled label takes precedence over the font's own colour.
  const COLORREF color = !enabled_                    ? GetSysColor(COLOR_GRAYTEXT)
                         : font_.Color != DefaultColor ? font_.Color
                                                       : GetSysColor(COLOR_BTNTEXT);
  SetTextColor(dc, color);
  DrawTextW(dc, ::W(caption_), static_cast<int>(caption_.size()), &client,
            DT_LEFT | DT_EXPANDTABS | DT_NOCLIP | (wrapWidth_ > 0 ? DT_WORDBREAK | DT_EDITCONTROL : 0));
  SelectObject(dc, oldFont);
  EndPaint(Wnd, &ps);
}

// ---------------------------------------------------------------------------

StaticText::StaticText(Component* Owner, Text Name, Align A, bool Sunken)
    : Component(Owner, Kind::StaticText, std::move(Name)), align_(A), sunken_(Sunken) {}

// The text breaks inside the frame: 200 device pixels with a sunken frame leave 198, and a text 26
// high then needs 28. Without a device context the current height is returned.
int StaticText::NeededHeight() const {
  // The sunken frame takes a pixel on each side.
  const int frame = sunken_ ? 2 : 0;
  HDC dc = GetDC(nullptr);
  if (!dc) return height_;
  HGDIOBJ old = SelectObject(dc, FontHandle());
  RECT r{0, 0, Px(width_) - frame, 0};
  Text s = caption_.empty() ? Text(u" ") : caption_;
  DrawTextW(dc, W(s), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return ToDesign(r.bottom + frame);
}

void StaticText::CreateWnd() {
  DWORD style = align_ == Align::Center ? SS_CENTER : align_ == Align::Right ? SS_RIGHT : SS_LEFT;
  // Breaks lines as DT_EDITCONTROL does in NeededHeight, so the measured height fits what is
  // shown.
  style |= SS_EDITCONTROL;
  if (sunken_) style |= SS_SUNKEN;
  MakeControl(L"STATIC", style);
}

}  // namespace ui
