#include "Form.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "Application.h"
#include "WindowClasses.h"
#include "MessageBoxes.h"
#include "system/SystemErrors.h"
#include "text/Text.win.h"

namespace ui {

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

constexpr UINT kMsgActivated = WM_APP + 1;

FormDestroyedHook g_destroyedHook = nullptr;
int g_dpiOverride = 0;

}  // namespace

// The functions of the per-monitor DPI, where the system has them.
UINT detail::WindowDpi(HWND Wnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (fn && Wnd) {
    if (const UINT dpi = fn(Wnd)) return dpi;
  }
  HDC dc = GetDC(nullptr);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 96;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

BOOL detail::AdjustForDpi(RECT* R, DWORD Style, DWORD ExStyle, int Dpi) {
  using Fn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const Fn fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (fn) return fn(R, Style, FALSE, ExStyle, static_cast<UINT>(Dpi));
  return AdjustWindowRectEx(R, Style, FALSE, ExStyle);
}

int detail::DpiOverride() { return g_dpiOverride; }

void SetDpiOverride(int Dpi) { g_dpiOverride = Dpi; }

void SetFormDestroyedHook(FormDestroyedHook Hook) { g_destroyedHook = Hook; }

Form::Form(Text Name) : Component(nullptr, Kind::Form, std::move(Name)) {}

Form::~Form() {
  detail::ForgetMainForm(*this);
  if (g_destroyedHook) g_destroyedHook(*this);
  DestroyHandles();
}

void Form::Create() { CreateHandles(); }

void Form::CreateHandles() {
  if (!hwnd_) {
    CreateWnd();
    // The texts were measured before the DPI was known: again, in the
    // window's DPI, before the controls are made.
    if (dpi_ != 96) {
      std::function<void(Component&)> visit = [&visit](Component& c) {
        for (Component* child : c.Components()) {
          child->DpiChanged();
          visit(*child);
        }
      };
      visit(*this);
    }
  }
  for (Component* child : Components()) child->CreateHandles();
  for (Component* child : Components())
    if (child->GetKind() == Kind::StatusBar) child->HandleResize();
  SetDefaultButton(default_);
}

void Form::CreateWnd() {
  detail::RegisterClasses();
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  dpi_ = g_dpiOverride ? g_dpiOverride : static_cast<int>(detail::WindowDpi(nullptr));
  RECT r{0, 0, Px(clientW_), Px(clientH_)};
  // The frame in the metrics the system gives this window.
  detail::AdjustForDpi(&r, style, exStyle, static_cast<int>(detail::WindowDpi(nullptr)));
  HWND wnd = CreateWindowExW(exStyle, detail::kFormClass, W(caption_), style | (enabled_ ? 0 : WS_DISABLED),
                             CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                             detail::Instance(), this);
  if (!wnd) RaiseLastSystemError();
  Bind(wnd);
  // The monitor the window came up on may have a DPI of its own.
  if (!g_dpiOverride) {
    const int monitor = static_cast<int>(detail::WindowDpi(wnd));
    if (monitor != dpi_) {
      dpi_ = monitor;
      const RECT sized = WindowRectFor(clientW_, clientH_);
      SetWindowPos(wnd, nullptr, 0, 0, sized.right - sized.left, sized.bottom - sized.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  ShowIcons();
}

// The program's icon (resource 1) in the title bar's and the task
// switcher's size for the window's DPI, from the image made for it.
void Form::ShowIcons() {
  for (const auto& [which, size] : {std::pair{ICON_SMALL, 16}, std::pair{ICON_BIG, 32}}) {
    const int px = Px(size);
    if (HANDLE icon = LoadImageW(detail::Instance(), MAKEINTRESOURCEW(1), IMAGE_ICON, px, px, LR_SHARED))
      SendMessageW(hwnd_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
}

RECT Form::WindowRectFor(int ClientWidth, int ClientHeight) const {
  RECT r{0, 0, Px(ClientWidth), Px(ClientHeight)};
  if (hwnd_) {
    // The frame in the metrics the system gives this window (its DPI once
    // it is aware of it; the seam of the tests changes only the content).
    detail::AdjustForDpi(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)),
                         static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)),
                         static_cast<int>(detail::WindowDpi(hwnd_)));
  }
  return r;
}

// Every control takes its place and font for the new DPI; the window keeps
// its client size in the design's pixels, at the place the system suggests.
void Form::ApplyDpi(int Dpi, const RECT* Suggested) {
  if (Dpi <= 0) return;
  dpiChanging_ = true;
  dpi_ = Dpi;
  const int designW = clientW_, designH = clientH_;
  const RECT r = WindowRectFor(designW, designH);
  if (Suggested) {
    SetWindowPos(hwnd_, nullptr, Suggested->left, Suggested->top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  width_ = clientW_ = designW;
  height_ = clientH_ = designH;
  std::function<void(Component&)> visit = [&](Component& c) {
    for (Component* child : c.Components()) {
      child->DpiChanged();
      visit(*child);
    }
  };
  visit(*this);
  dpiChanging_ = false;
  ShowIcons();
  InvalidateRect(hwnd_, nullptr, TRUE);
  if (OnResize) RunSafely(OnResize);
  if (OnDpiChange) RunSafely(OnDpiChange);
}

// Made on first use and owned by the form's window, so the system destroys it along with that
// window. Before the form has a window the result is null, and a later call tries again.
HWND Form::Tooltip() {
  if (!tooltip_ && hwnd_) {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                               detail::Instance(), nullptr);
  }
  return tooltip_;
}

void Form::Show() {
  if (!hwnd_) Create();
  // Runs before the centring and ShowWindow, so a size or window state that the handler sets still
  // counts for both.
  if (OnShow) RunSafely(OnShow);
  visible_ = true;
  CenterOnScreen();
  ShowWindow(hwnd_, state_ == WindowState::Maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  UpdateWindow(hwnd_);
  SetForegroundWindow(hwnd_);
}

void Form::CenterOnScreen() {
  RECT r;
  GetWindowRect(hwnd_, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  const int x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
  SetWindowPos(hwnd_, nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool Form::Close() {
  CloseAction action = CloseAction::Close;
  bool failed = false;
  if (OnClose) {
    try {
      OnClose(action);
    } catch (const std::exception& e) {
      failed = true;
      MessageDlg(ExceptionText(e), DlgType::Error, DlgButtons::Ok);
    }
  }
  // A handler that threw a standard exception counts as a veto: the window stays open after the
  // error box.
  if (failed || action == CloseAction::None) return false;
  if (MainForm() == this) {
    Terminate();
  } else if (hwnd_) {
    ShowWindow(hwnd_, SW_HIDE);
    visible_ = false;
  }
  return true;
}

void Form::SetClientSize(int Width, int Height) {
  clientW_ = Width;
  clientH_ = Height;
  width_ = Width;
  height_ = Height;
  if (!hwnd_) return;
  const RECT r = WindowRectFor(Width, Height);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Form::ResizeClient(int Width, int Height) {
  if (!hwnd_) {
    SetClientSize(Width, Height);
    return;
  }
  const RECT r = WindowRectFor(Width, Height);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::ClientWidth() const {
  if (!hwnd_) return clientW_;
  RECT r;
  GetClientRect(hwnd_, &r);
  return MulDiv(r.right, 96, dpi_);
}

int Form::ClientHeight() const {
  if (!hwnd_) return clientH_;
  RECT r;
  GetClientRect(hwnd_, &r);
  return MulDiv(r.bottom, 96, dpi_);
}

void Form::SetWindowState(WindowState S) {
  state_ = S;
  // ShowWindow would make a hidden form visible, so until then the state is only kept, for Show to
  // use.
  if (hwnd_ && IsWindowVisible(hwnd_)) ShowWindow(hwnd_, S == WindowState::Maximized ? SW_MAXIMIZE : SW_RESTORE);
}

void Form::SetCaption(const Text& Caption) {
  caption_ = Caption;
  if (hwnd_) SetWindowTextW(hwnd_, W(caption_));
}

void Form::SetEnabled(bool Enabled) {
  enabled_ = Enabled;
  if (hwnd_) EnableWindow(hwnd_, Enabled);
}

// Left and Top place the outer window, but Width and Height are the client size.
void Form::SetBounds(int Left, int Top, int Width, int Height) {
  left_ = Left;
  top_ = Top;
  if (hwnd_) SetWindowPos(hwnd_, nullptr, Left, Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetClientSize(Width, Height);
}

void Form::PaintContent(HDC Dc, const RECT& Clip) {
  FillRect(Dc, &Clip, GetSysColorBrush(COLOR_BTNFACE));
  detail::PaintWindowless(*this, Dc, Clip);
}

// A new client size: the anchored controls follow, the status bars take
// the new width, then OnResize runs.
void Form::Resized(int PixelWidth, int PixelHeight) {
  if (dpiChanging_) return;  // ApplyDpi keeps the design's size
  const int Width = MulDiv(PixelWidth, 96, dpi_), Height = MulDiv(PixelHeight, 96, dpi_);
  const int oldW = width_, oldH = height_;
  width_ = Width;
  height_ = Height;
  clientW_ = Width;
  clientH_ = Height;
  if (oldW > 0 && oldH > 0 && (oldW != Width || oldH != Height)) {
    std::function<void(Component&)> visit = [&](Component& c) {
      for (Component* child : c.Components()) {
        if (child->Container() != this) continue;
        if (child->GetKind() != Kind::StatusBar) child->ApplyAnchors(oldW, oldH, Width, Height);
        if (!child->IsContainer()) visit(*child);
      }
    };
    visit(*this);
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
  for (Component* child : Components()) {
    if (child->GetKind() == Kind::StatusBar && child->Handle()) {
      SendMessageW(child->Handle(), WM_SIZE, 0, 0);
      RunSafely([child] { child->HandleResize(); });
    }
  }
  if (OnResize) RunSafely(OnResize);
  if (OnDpiChange) RunSafely(OnDpiChange);
}

void Form::SetDefaultButton(Component* Default) {
  if (default_ && default_->Handle()) SendMessageW(default_->Handle(), BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  default_ = Default;
  if (default_ && default_->Handle()) SendMessageW(default_->Handle(), BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

void Form::SetCancelButton(Component* Cancel) { cancel_ = Cancel; }

void Form::PutLastInTabOrder(std::initializer_list<Component*> Controls) {
  for (Component* c : Controls)
    if (c->Handle()) SetWindowPos(c->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool Form::FocusUsable(HWND Wnd) const {
  return Wnd && Wnd != hwnd_ && IsChild(hwnd_, Wnd) && IsWindowVisible(Wnd) && IsWindowEnabled(Wnd);
}

void Form::FocusSomewhere() {
  HWND target = nullptr;
  if (default_ && FocusUsable(default_->Handle())) target = default_->Handle();
  if (!target) {
    HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
    if (FocusUsable(first)) target = first;
  }
  if (target) SetFocus(target);
}

void Form::KeepFocus() {
  if (!hwnd_ || GetActiveWindow() != hwnd_ || !IsWindowEnabled(hwnd_)) return;
  if (!FocusUsable(GetFocus())) FocusSomewhere();
}

void Form::FocusOn(Component& Control) {
  if (!hwnd_ || GetActiveWindow() != hwnd_) return;
  if (FocusUsable(Control.Handle())) SetFocus(Control.Handle());
}

bool Form::HandleDialogKey(WPARAM Key) {
  auto press = [](Component* c) {
    if (!c || !c->Handle() || !IsWindowVisible(c->Handle()) || !IsWindowEnabled(c->Handle())) return false;
    // As the dialog manager does: the button's click reaches its parent
    // and the focus stays where it is.
    SendMessageW(GetParent(c->Handle()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(c->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(c->Handle()));
    return true;
  };
  if (Key == VK_RETURN) {
    Component* focused = detail::FromHandle(GetFocus());
    if (focused && focused->GetKind() == Kind::Button && focused->GetForm() == this) {
      press(focused);
      return true;
    }
    press(default_);
    return true;
  }
  if (Key == VK_ESCAPE) {
    press(cancel_);
    return true;
  }
  return false;
}

LRESULT Form::HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  // Until CreateWindowExW has returned the window is not this form's yet.
  if (Wnd != hwnd_) return Component::HandleMessage(Wnd, Msg, W, L);
  LRESULT result = 0;
  if (detail::ContainerWindowMessage(*this, hwnd_, Msg, W, L, result)) return result;
  switch (Msg) {
    case WM_SIZE:
      if (W == SIZE_MINIMIZED) break;
      Resized(LOWORD(L), HIWORD(L));
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(W) == WA_INACTIVE) {
        // As a dialog does: the focus comes back to where it was.
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd_, focus)) lastFocus_ = focus;
        return 0;
      }
      if (!activatePosted_) {
        activatePosted_ = true;
        PostMessageW(hwnd_, kMsgActivated, 0, 0);
      }
      if (HIWORD(W) == 0) {  // not minimised
        if (FocusUsable(lastFocus_)) SetFocus(lastFocus_);
        else FocusSomewhere();
      }
      return 0;
    case WM_DPICHANGED:
      ApplyDpi(LOWORD(W), reinterpret_cast<const RECT*>(L));
      return 0;
    case WM_SETFOCUS:
      // The form itself takes no keys: its control does.
      if (FocusUsable(lastFocus_)) SetFocus(lastFocus_);
      else FocusSomewhere();
      return 0;
    case kMsgActivated:
      activatePosted_ = false;
      if (OnActivate) RunSafely(OnActivate);
      return 0;
    case WM_CLOSE:
      Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, Msg, W, L);
}

}  // namespace ui
