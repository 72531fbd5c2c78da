/*
 * Shows a run's progress in a plain system window with its own window procedure, outside the
 * component tree. The constructor makes the window and its controls without a final size; Layout
 * then places them, and does so again when the DPI changes. Proc finds the object through the
 * window's user data, which is set only after creation and cleared before destruction. A confirmed
 * cancel merely sets a flag, so the run has to ask CancelConfirmed and keep messages flowing for
 * clicks to arrive.
 */
#include "ProgressWindow.h"

#include <commctrl.h>

#include <algorithm>

#include "GdiCache.h"
#include "MessageBoxes.h"
#include "WindowClasses.h"
#include "system/RunLog.h"
#include "text/Text.win.h"

namespace ui {

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

const wchar_t kClassName[] = L"UiProgressWindow";
// No sizing border and no maximize box, so the layout changes only with the DPI.
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The controls' places in the design: the step line and the bar across the
// client area, the cancel button below them on the right.
constexpr RECT kStep{12, 12, 392, 30};
constexpr RECT kBar{12, 36, 392, 54};
// A margin of 12 closes the client area: 54 + 12 is the height of 66 without the button, 91 + 12
// the 103 with it.
constexpr RECT kCancel{300, 66, 392, 91};

// The face of the system's dialog font, in the character height of Dpi.
HFONT FontFor(int Dpi) {
  // The face is read once; only the height depends on the DPI.
  static const Text face = [] {
    LOGFONTW lf{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
    return lf.lfFaceName[0] ? FromW(lf.lfFaceName) : Text(u"MS Shell Dlg");
  }();
  FontSpec f;
  f.Name = face;
  // MulDiv rounds to the nearest value: 11 at 144 DPI is 16.5 and becomes 17.
  f.Height = MulDiv(ProgressWindow::kFontHeight, Dpi, 96);
  return CachedFont(f);
}

}  // namespace

ProgressWindow::ProgressWindow(const Text& Title, const Text& CancelQuestion) : question_(CancelQuestion) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = &ProgressWindow::Proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  RegisterClassW(&wc);  // fails harmlessly when already registered
  const bool canCancel = !CancelQuestion.empty();
  const int overridden = detail::DpiOverride();
  // No window exists yet, so this DPI is provisional and serves for the first size.
  dpi_ = overridden ? overridden : static_cast<int>(detail::WindowDpi(nullptr));
  window_ = CreateWindowExW(0, kClassName, W(Title), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, Px(kClientWidth),
                            Px(canCancel ? kClientHeightWithCancel : kClientHeight), nullptr, nullptr, instance,
                            nullptr);
  // The handles stay null, which turns the setters and the destructor into no-ops.
  if (!window_) return;
  // Messages sent during creation found no object and went to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The monitor the window came up on may have a DPI of its own.
  if (!overridden) dpi_ = static_cast<int>(detail::WindowDpi(window_));
  step_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 0, 0, 0, 0, window_, nullptr,
                          instance, nullptr);
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window_, nullptr, instance,
                         nullptr);
  SendMessageW(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  if (canCancel) {
    // The id makes a click arrive as the WM_COMMAND that Proc tests for.
    cancel_ = CreateWindowExW(0, L"BUTTON", L"Abbrechen", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 0, 0, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
  } else {
    EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  // In the middle of the screen.
  const RECT sized = [&] {
    RECT r{0, 0, Px(kClientWidth), Px(canCancel ? kClientHeightWithCancel : kClientHeight)};
    // The contents scale with dpi_, the frame with the window's own DPI; under an override the two
    // can differ.
    detail::AdjustForDpi(&r, kStyle, 0, static_cast<int>(detail::WindowDpi(window_)));
    return r;
  }();
  const POINT centre{std::max(0, (GetSystemMetrics(SM_CXSCREEN) - static_cast<int>(sized.right - sized.left)) / 2),
                     std::max(0, (GetSystemMetrics(SM_CYSCREEN) - static_cast<int>(sized.bottom - sized.top)) / 2)};
  Layout(centre);
  ShowWindow(window_, SW_SHOWNORMAL);
  // Paints at once instead of waiting for the message loop.
  UpdateWindow(window_);
}

ProgressWindow::~ProgressWindow() {
  if (window_) {
    // Destruction sends further messages, and these must not reach the dying object.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

void ProgressWindow::Layout(POINT TopLeft) {
  // The frame in the metrics the system gives this window.
  RECT r{0, 0, Px(kClientWidth), Px(cancel_ ? kClientHeightWithCancel : kClientHeight)};
  detail::AdjustForDpi(&r, kStyle, 0, static_cast<int>(detail::WindowDpi(window_)));
  SetWindowPos(window_, nullptr, TopLeft.x, TopLeft.y, r.right - r.left, r.bottom - r.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  const HFONT font = FontFor(dpi_);
  for (const auto& [control, place] : {std::pair{step_, kStep}, std::pair{bar_, kBar}, std::pair{cancel_, kCancel}}) {
    if (!control) continue;
    // Edges are scaled, not sizes, so rounding cannot shift the far edge: at 168 DPI the button
    // runs from 116 to 159, 43 high, while scaling its height of 25 would give 44.
    MoveWindow(control, Px(place.left), Px(place.top), Px(place.right) - Px(place.left),
               Px(place.bottom) - Px(place.top), TRUE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  InvalidateRect(window_, nullptr, TRUE);
}

void ProgressWindow::SetStep(const Text& Step) {
  if (step_) SetWindowTextW(step_, W(Step));
}

void ProgressWindow::SetProgress(int Percent) {
  if (bar_) SendMessageW(bar_, PBM_SETPOS, Percent, 0);
}

void ProgressWindow::SetCancelEnabled(bool Enabled) {
  if (cancel_) EnableWindow(cancel_, Enabled);
}

LRESULT CALLBACK ProgressWindow::Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA));
  if (self && Msg == WM_DPICHANGED) {
    // Another monitor: the design in its pixels, where the system suggests.
    self->dpi_ = LOWORD(WParam);
    // Only the corner is used, since Layout works out the size from dpi_.
    const auto* suggested = reinterpret_cast<const RECT*>(LParam);
    self->Layout(POINT{suggested->left, suggested->top});
    return 0;
  }
  // The cancel button and the close box take the same path.
  const bool cancelAsked = (Msg == WM_COMMAND && LOWORD(WParam) == IDCANCEL) || Msg == WM_CLOSE;
  if (self && cancelAsked) {
    if (!self->question_.empty() && !self->cancelled_ &&
        MessageDlg(self->question_, DlgType::Confirmation, DlgButtons::YesNo) == IDYES) {
      self->cancelled_ = true;
      LogStep(u"Abbruch durch den Benutzer");
    }
    // Also after a "no": DefWindowProcW would answer WM_CLOSE by destroying the window.
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

}  // namespace ui
