#include "WindowClasses.h"

#include <functional>

#include "Application.h"
#include "Component.h"
#include "GdiCache.h"

namespace ui::detail {

bool ContainerWindowMessage(Component& Self, HWND Wnd, UINT Msg, WPARAM W, LPARAM L, LRESULT& Result) {
  if (ContainerMessage(Msg, W, L, Result)) return true;
  switch (Msg) {
    case WM_ERASEBKGND:
      // Claims the background as erased, which avoids flicker; PaintContent has to cover it during
      // WM_PAINT.
      Result = 1;
      return true;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint also validate the region; without them Windows would keep sending
      // WM_PAINT.
      HDC dc = BeginPaint(Wnd, &ps);
      Self.PaintContent(dc, ps.rcPaint);
      EndPaint(Wnd, &ps);
      Result = 0;
      return true;
    }
    default:
      return false;
  }
}

bool ContainerMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result) {
  switch (Msg) {
    case WM_COMMAND: {
      Component* child = FromHandle(reinterpret_cast<HWND>(L));
      if (!child) return false;
      const WORD code = HIWORD(W);
      // Errors of a handler are caught here, since an exception must not travel through the
      // system's window procedure calls.
      RunSafely([child, code] { child->HandleCommand(code); });
      Result = 0;
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    // Windows sends WM_CTLCOLORSTATIC for read-only and disabled edits too, so the background
    // below is chosen by the component's kind, not by the message.
    case WM_CTLCOLORBTN: {
      Component* child = FromHandle(reinterpret_cast<HWND>(L));
      if (!child) return false;
      HDC dc = reinterpret_cast<HDC>(W);
      const FontSpec& f = child->GetFont();
      SetTextColor(dc, f.Color != DefaultColor ? f.Color
                                               : GetSysColor(child->GetEnabled() || Msg == WM_CTLCOLOREDIT
                                                                 ? COLOR_WINDOWTEXT
                                                                 : COLOR_GRAYTEXT));
      COLORREF back;
      if (child->GetColor() != DefaultColor) {
        back = child->GetColor();
      } else if (child->GetKind() == Kind::LabeledEdit || child->GetKind() == Kind::TextView) {
        back = GetSysColor(COLOR_WINDOW);
      } else {
        back = GetSysColor(COLOR_BTNFACE);
      }
      SetBkColor(dc, back);
      // The text background and the brush must be the same colour, or the text would stand in a
      // differently coloured box. The brush stays with the cache; Windows does not delete it.
      Result = reinterpret_cast<LRESULT>(CachedBrush(back));
      return true;
    }
    default:
      return false;
  }
}

void PaintWindowless(Component& Container, HDC Dc, const RECT& Clip) {
  // Depth first over everything whose window parent is this container.
  std::function<void(Component&)> visit = [&](Component& c) {
    for (Component* child : c.Components()) {
      if (child->Container() != &Container) continue;
      if (!child->GetVisible()) continue;
      if (!child->IsWindowed()) {
        RECT r = child->PixelRect(), dummy;
        if (IntersectRect(&dummy, &r, &Clip)) child->PaintContent(Dc, Clip);
      }
      if (!child->IsContainer()) visit(*child);
    }
  };
  visit(Container);
}

}  // namespace ui::detail
