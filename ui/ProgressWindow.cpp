/*
 * Shows a small window with a step line, a progress bar and, when a cancel question is given, a
 * cancel button. The constructor builds and shows it all, and the setters pass values to the
 * controls that exist. Proc finds its object through the window's user data and turns a click on
 * cancel or a close request into the question; a yes is recorded in cancelled_ and leaves the
 * window open. Clicks are handled only while the thread processes its messages.
 */
#include "ProgressWindow.h"

#include <commctrl.h>

#include "MessageBoxes.h"
#include "system/RunLog.h"
#include "text/Text.win.h"

namespace ui {

namespace {
const wchar_t kClassName[] = L"UiProgressWindow";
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
  const int width = 420, height = canCancel ? 150 : 115;
  window_ = CreateWindowExW(0, kClassName, W(Title), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                            (GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2,
                            width, height, nullptr, nullptr, instance, nullptr);
  if (!window_) return;
  // Messages sent during CreateWindowExW come before this, so Proc finds no object for them and
  // leaves them to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  step_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 12, 12, 380, 18, window_,
                          nullptr, instance, nullptr);
  SendMessageW(step_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  bar_ = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, 12, 36, 380, 18, window_, nullptr, instance,
                         nullptr);
  // The low word is the minimum and the high word the maximum, so SetProgress can pass percentages
  // unchanged.
  SendMessageW(bar_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  if (canCancel) {
    // A child window's menu argument is its control id; it comes back in the low word of
    // WM_COMMAND's WPARAM.
    cancel_ = CreateWindowExW(0, L"BUTTON", L"Abbrechen", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 300, 66, 92, 25,
                              window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), instance, nullptr);
    SendMessageW(cancel_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  } else {
    // Without a question there is no way to cancel, so the close command is greyed as well.
    EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }
  ShowWindow(window_, SW_SHOWNORMAL);
  UpdateWindow(window_);
}

ProgressWindow::~ProgressWindow() {
  if (window_) {
    // Detaches the object first, so messages sent while the window is destroyed no longer reach
    // it.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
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
  const bool cancelAsked = (Msg == WM_COMMAND && LOWORD(WParam) == IDCANCEL) || Msg == WM_CLOSE;
  if (self && cancelAsked) {
    // After a no the user can be asked again; after a yes the question does not return.
    if (!self->question_.empty() && !self->cancelled_ &&
        MessageDlg(self->question_, DlgType::Confirmation, DlgButtons::YesNo) == IDYES) {
      self->cancelled_ = true;
      LogStep(u"Abbruch durch den Benutzer");
    }
    // Returned whatever the answer was: DefWindowProcW would destroy the window on WM_CLOSE, while
    // it has to stay until the destructor runs.
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

}  // namespace ui
