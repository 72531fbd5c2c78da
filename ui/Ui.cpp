/*
 * Implements a small component toolkit on Win32: a tree of owned components, some with a window of
 * their own, others painted by the container they sit in. Settings go into members first and on to
 * the window if there is one, so components can be set up before CreateHandles builds the windows
 * from the top down. Each bound window carries a pointer to its component as a property, which
 * leads messages back to the object. InitializeApplication comes first; RunApplication then shows
 * the main form and pumps messages until Terminate. Clicks and most form events run through
 * RunSafely, which turns exceptions into message boxes.
 */
#include "Ui.h"

#include <commctrl.h>
#include <ole2.h>
#include <olectl.h>
#include <richedit.h>

#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <tuple>

#include "AppError.h"
#include "DebugLog.h"
#include "PathText.h"
#include "Translate.h"
#include "Win_Errors.h"

namespace ui {

namespace {

const wchar_t kPropComponent[] = L"UiComponent";
const wchar_t kPropName[] = L"UiName";
// Holds the colour plus 1, so that 0 can stand for the default colour: black, which is 0, is
// stored as 1.
const wchar_t kPropColor[] = L"UiColor";
const wchar_t kFormClass[] = L"UiForm";
const wchar_t kGroupClass[] = L"UiGroup";
const wchar_t kLabelClass[] = L"UiLabel";
// Posted on WM_ACTIVATE so that OnActivate runs from the message loop, after the system has
// finished the activation itself.
constexpr UINT kMsgActivated = WM_APP + 1;

Form* g_mainForm = nullptr;
bool g_terminated = false;
Text g_appTitle;
const wchar_t* g_richClass = L"RICHEDIT50W";
// Commands are routed by window handle, so ids only have to differ. Starting at 100 keeps clear of
// IDOK and IDCANCEL, which IsDialogMessageW sends for Enter and Escape.
int g_nextId = 100;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// Gives nullptr for a window without the property, such as a system dialog, so callers may pass
// handles they did not create.
Component* FromHandle(HWND Wnd) {
  return Wnd ? static_cast<Component*>(GetPropW(Wnd, kPropComponent)) : nullptr;
}

// Fonts and brushes live for the whole program, one per distinct value.
HFONT CachedFont(const FontSpec& F) {
  static std::map<std::tuple<Text, int, bool>, HFONT> cache;
  // The colour is left out of the key because a GDI font has none; it is set on the device context
  // while drawing.
  auto key = std::make_tuple(F.Name, F.Height, F.Bold);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LOGFONTW lf{};
  // A negative height asks for the height of the characters, a positive one would mean the whole
  // cell including internal leading.
  lf.lfHeight = -F.Height;
  lf.lfWeight = F.Bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  // lfFaceName has room for LF_FACESIZE characters including the final zero. Since lf starts
  // zeroed, copying at most one fewer leaves the name terminated.
  Text name = F.Name.substr(0, LF_FACESIZE - 1);
  std::copy(name.begin(), name.end(), reinterpret_cast<char16_t*>(lf.lfFaceName));
  HFONT font = CreateFontIndirectW(&lf);
  cache.emplace(key, font);
  return font;
}

HBRUSH CachedBrush(COLORREF C) {
  static std::map<COLORREF, HBRUSH> cache;
  auto it = cache.find(C);
  if (it != cache.end()) return it->second;
  HBRUSH b = CreateSolidBrush(C);
  cache.emplace(C, b);
  return b;
}

void RegisterClasses() {
  // Called at start-up and again before each window is created; the flag turns the repeats into
  // no-ops.
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.lpfnWndProc = &Form::WndProc;
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
  wc.hIcon = nullptr;
  wc.lpfnWndProc = &GroupBox::WndProc;
  wc.lpszClassName = kGroupClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = &Label::WndProc;
  wc.lpszClassName = kLabelClass;
  RegisterClassExW(&wc);
}

// AppError carries its message as Text; the what() of other exceptions is taken to be UTF-8.
Text ExceptionText(const std::exception& E) {
  if (auto* app = dynamic_cast<const AppError*>(&E)) return app->Message();
  return TextFromUtf8(E.what());
}

// Messages that every container (form or group box) handles for the
// controls in it: clicks and colours.
bool ContainerMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result) {
  switch (Msg) {
    case WM_COMMAND: {
      // L is the handle of the sending control and is 0 for menu commands, which therefore fall
      // through to the caller's own handling.
      Component* child = FromHandle(reinterpret_cast<HWND>(L));
      if (!child) return false;
      const WORD code = HIWORD(W);
      RunSafely([child, code] { child->HandleCommand(code); });
      Result = 0;
      return true;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      Component* child = FromHandle(reinterpret_cast<HWND>(L));
      if (!child) return false;
      HDC dc = reinterpret_cast<HDC>(W);
      const FontSpec& f = child->GetFont();
      // A font colour set on the component wins even when it is disabled. Only without one does
      // the enabled state choose between normal and grey text.
      SetTextColor(dc, f.Color != DefaultColor ? f.Color
                                               : GetSysColor(child->GetEnabled() || Msg == WM_CTLCOLOREDIT
                                                                 ? COLOR_WINDOWTEXT
                                                                 : COLOR_GRAYTEXT));
      COLORREF back;
      if (child->GetColor() != DefaultColor) {
        back = child->GetColor();
      } else if (child->GetKind() == Kind::LabeledEdit || child->GetKind() == Kind::TextView) {
        // Read-only and disabled edit controls send WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT,
        // so the kind has to decide here, not the message.
        back = GetSysColor(COLOR_WINDOW);
      } else {
        back = GetSysColor(COLOR_BTNFACE);
      }
      SetBkColor(dc, back);
      // The system paints with the returned brush after this call and does not delete it, so it
      // has to come from the cache and not be a temporary one.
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
      // Skips the whole branch: windowless components owned by a hidden one are not painted
      // either.
      if (!child->GetVisible()) continue;
      if (!child->IsWindowed()) {
        RECT r = child->BoundsRect(), dummy;
        if (IntersectRect(&dummy, &r, &Clip)) child->PaintContent(Dc, Clip);
      }
      // A nested container paints its own content. Other components are searched further, because
      // what they own still sits in this container, as the label of a LabeledEdit does.
      if (!child->IsContainer()) visit(*child);
    }
  };
  visit(Container);
}

}  // namespace

// ---------------------------------------------------------------------------
// Component

Component::Component(Component* Owner, Kind K, Text Name) : kind_(K), name_(std::move(Name)), owner_(Owner) {
  // The owner's list keeps creation order, which painting and radio grouping follow. The font is
  // copied once, so a later SetFont on the owner does not reach this component; the text colour is
  // not inherited.
  if (owner_) {
    owner_->components_.push_back(this);
    font_ = owner_->font_;
    font_.Color = DefaultColor;
  }
}

Component::~Component() {
  // Owned components are not deleted here. They have to be destroyed before their owner, because
  // their own destructor still removes them from its list.
  DestroyHandles();
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

Form* Component::GetForm() {
  Component* c = this;
  while (c->owner_) c = c->owner_;
  return c->kind_ == Kind::Form ? static_cast<Form*>(c) : nullptr;
}

Component* Component::Container() {
  // The search starts at the owner, not at this component: for a group box it finds the form or
  // group box around it, never the box itself.
  Component* c = owner_;
  while (c && !c->IsContainer()) c = c->owner_;
  return c;
}

HWND Component::ParentHandle() {
  Component* c = Container();
  return c ? c->hwnd_ : nullptr;
}

void Component::SetCaption(const Text& Caption) {
  caption_ = Caption;
  if (hwnd_) SetWindowTextW(hwnd_, W(caption_));
  else if (!IsWindowed()) InvalidateInContainer();
}

void Component::SetHint(const Text& Hint) {
  hint_ = Hint;
  UpdateHint();
}

// Registers the control anew with the form's shared tooltip. Bind calls this too, so a hint set
// before the window existed still arrives.
void Component::UpdateHint() {
  if (!hwnd_ || kind_ == Kind::Form) return;
  Form* form = GetForm();
  if (!form || !form->Handle()) return;
  HWND tip = form->Tooltip();
  if (!tip) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  // TTF_IDISHWND says that uId is a window handle; TTF_SUBCLASS lets the tooltip watch the
  // control's mouse messages by itself, without relaying from the message loop.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = ParentHandle();
  ti.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  // Deleting first keeps one entry per control however often the hint changes, and an empty hint
  // ends up with none.
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  if (hint_.empty()) return;
  ti.lpszText = const_cast<wchar_t*>(W(hint_));
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void Component::SetEnabled(bool Enabled) {
  enabled_ = Enabled;
  if (hwnd_) EnableWindow(hwnd_, Enabled);
  else if (!IsWindowed()) InvalidateInContainer();
}

void Component::SetVisible(bool Visible) {
  visible_ = Visible;
  if (hwnd_) ShowWindow(hwnd_, Visible ? SW_SHOWNA : SW_HIDE);
  else if (!IsWindowed()) InvalidateInContainer();
}

void Component::SetBounds(int Left, int Top, int Width, int Height) {
  // A windowless component has to be cleared from its old place as well as painted in the new one,
  // hence an invalidation on both sides of the move.
  if (!IsWindowed()) InvalidateInContainer();
  left_ = Left;
  top_ = Top;
  width_ = Width;
  height_ = Height;
  if (hwnd_) MoveWindow(hwnd_, Left, Top, Width, Height, TRUE);
  else if (!IsWindowed()) InvalidateInContainer();
}

// An edge anchored right or bottom keeps its distance to that side. If the container grows from
// 400 to 450, a control with left 300 and width 80 moves to 350 with akRight alone, widens to 130
// with akLeft and akRight, and stays put without akRight.
void Component::ApplyAnchors(int OldWidth, int OldHeight, int NewWidth, int NewHeight) {
  const int dw = NewWidth - OldWidth, dh = NewHeight - OldHeight;
  int l = left_, t = top_, w = width_, h = height_;
  if (anchors_ & akRight) {
    if (anchors_ & akLeft) w += dw;
    else l += dw;
  }
  if (anchors_ & akBottom) {
    if (anchors_ & akTop) h += dh;
    else t += dh;
  }
  if (l != left_ || t != top_ || w != width_ || h != height_) SetBounds(l, t, w, h);
}

void Component::SetFont(const FontSpec& Font) {
  font_ = Font;
  ownFont_ = true;
  if (hwnd_) {
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), TRUE);
    InvalidateRect(hwnd_, nullptr, TRUE);
  }
}

void Component::SetColor(COLORREF Color) {
  color_ = Color;
  if (hwnd_) {
    SetPropW(hwnd_, kPropColor, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(Color == DefaultColor ? 0 : Color + 1)));
    InvalidateRect(hwnd_, nullptr, TRUE);
  } else if (!IsWindowed()) {
    InvalidateInContainer();
  }
}

HFONT Component::FontHandle() const { return CachedFont(font_); }

HBRUSH Component::BackgroundBrush() const { return color_ == DefaultColor ? nullptr : CachedBrush(color_); }

SIZE Component::TextExtent(const Text& S) const {
  SIZE size{0, 0};
  // Measures on the screen's device context, so it works before the component has a window.
  HDC dc = GetDC(nullptr);
  if (!dc) return size;
  HGDIOBJ old = SelectObject(dc, FontHandle());
  GetTextExtentPoint32W(dc, W(S), static_cast<int>(S.size()), &size);
  // An empty string measures 0 in height, so the line height of the font is used to keep layouts
  // from collapsing.
  if (S.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    size.cy = tm.tmHeight;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size;
}

void Component::Repaint() {
  if (hwnd_) {
    InvalidateRect(hwnd_, nullptr, TRUE);
    // A windowed component is painted before this returns; a windowless one is only marked and
    // appears with the container's next WM_PAINT.
    UpdateWindow(hwnd_);
  } else if (!IsWindowed()) {
    InvalidateInContainer();
  }
}

void Component::InvalidateInContainer() {
  HWND parent = ParentHandle();
  if (!parent) return;
  // The bounds are already in client coordinates of the container's window and need no conversion.
  RECT r = BoundsRect();
  InvalidateRect(parent, &r, FALSE);
  // Windowed labels above this control paint its picture as their
  // background: they must follow.
  RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Component::HandleCommand(WORD Code) {
  if (Code == BN_CLICKED && OnClick) OnClick();
}

// Goes from owner to owned, because a child window can only be created once its parent has a
// handle. Existing windows are kept, so a further call adds just those missing.
void Component::CreateHandles() {
  if (IsWindowed() && !hwnd_) CreateWnd();
  for (Component* child : components_) child->CreateHandles();
}

HWND Component::MakeControl(const wchar_t* ClassName, DWORD Style, DWORD ExStyle) {
  RegisterClasses();
  Style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (visible_) Style |= WS_VISIBLE;
  if (!enabled_) Style |= WS_DISABLED;
  // Passing this lets the label and group box classes store their component during WM_NCCREATE.
  // hwnd_ is still null at that point; Bind sets it once creation has succeeded.
  HWND wnd = CreateWindowExW(ExStyle, ClassName, W(caption_), Style, left_, top_, width_, height_, ParentHandle(),
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(g_nextId++)), Instance(), this);
  if (!wnd) RaiseLastSystemError();
  Bind(wnd);
  // A new system control uses the system font until it is told otherwise.
  SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
  return wnd;
}

void Component::Bind(HWND Wnd) {
  hwnd_ = Wnd;
  SetPropW(Wnd, kPropComponent, this);
  // Global atoms are reference counted and outlive the process, so DestroyHandles has to release
  // the one taken here.
  ATOM atom = GlobalAddAtomW(W(name_.empty() ? Text(u"?") : name_));
  SetPropW(Wnd, kPropName, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
  SetPropW(Wnd, kPropColor,
           reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(color_ == DefaultColor ? 0 : color_ + 1)));
  UpdateHint();
}

void Component::DestroyHandles() {
  // Children go first, while their parent window still exists, and each one releases its own atom
  // and properties.
  for (Component* child : components_) child->DestroyHandles();
  if (!hwnd_) return;
  HWND wnd = hwnd_;
  // Cleared before the window goes, so that messages sent during destruction find no live handle
  // and Form::WndProc gives them default handling.
  hwnd_ = nullptr;
  // Windows may have destroyed the window already, together with its parent; then there is nothing
  // left to remove.
  if (IsWindow(wnd)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(wnd, kPropName)));
    if (atom) GlobalDeleteAtom(atom);
    RemovePropW(wnd, kPropName);
    RemovePropW(wnd, kPropColor);
    RemovePropW(wnd, kPropComponent);
    DestroyWindow(wnd);
  }
}

// ---------------------------------------------------------------------------
// Form

Form::Form(Text Name) : Component(nullptr, Kind::Form, std::move(Name)) {}

Form::~Form() {
  if (g_mainForm == this) g_mainForm = nullptr;
  // A destroyed window leaves the list of windows to translate.
  FormList.erase(std::remove(FormList.begin(), FormList.end(), this), FormList.end());
  // Done here, while the object is still a Form: destroying child windows can send notifications
  // to the form's window, and HandleMessage would receive them.
  DestroyHandles();
}

void Form::Create() { CreateHandles(); }

void Form::CreateHandles() {
  if (!hwnd_) CreateWnd();
  for (Component* child : Components()) child->CreateHandles();
  // Runs after all windows exist, because a status bar's HandleResize raises OnResize, whose
  // handler may arrange the other controls.
  for (Component* child : Components())
    if (child->GetKind() == Kind::StatusBar) child->HandleResize();
}

void Form::CreateWnd() {
  RegisterClasses();
  // Without WS_THICKFRAME the user cannot drag the border, and without WS_VISIBLE the window stays
  // hidden until Show.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_CONTROLPARENT;
  RECT r{0, 0, clientW_, clientH_};
  // clientW_ and clientH_ describe the inner area. The call adds caption and borders and can make
  // left and top negative, so the outer size is a difference of edges.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  HWND wnd = CreateWindowExW(exStyle, kFormClass, W(caption_), style | (enabled_ ? 0 : WS_DISABLED), CW_USEDEFAULT,
                             CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, Instance(), this);
  if (!wnd) RaiseLastSystemError();
  Bind(wnd);
}

// Created on first use and shared by the controls of the form. Before the form has a window the
// result is nullptr, and UpdateHint then gives up.
HWND Form::Tooltip() {
  if (!tooltip_ && hwnd_) {
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, Instance(),
                               nullptr);
  }
  return tooltip_;
}

void Form::Show() {
  if (!hwnd_) Create();
  // Runs before centring and showing, so the handler can still change size, texts or window state
  // unseen. If it fails, the error is reported and the form appears all the same.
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
  // The lower limit of 0 keeps the title bar reachable when the window is larger than the screen:
  // on 1920 pixels an 800 wide window starts at 560, a 2000 wide one at 0 instead of -40.
  SetWindowPos(hwnd_, nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives false when the handler chose CloseAction::None or threw. Closing the main form ends the
// program, while another form is only hidden and can be shown again.
bool Form::Close() {
  CloseAction action = CloseAction::Close;
  bool failed = false;
  if (OnClose) {
    // Not left to RunSafely, because a failure has to be known here: it keeps the form open.
    try {
      OnClose(action);
    } catch (const std::exception& e) {
      failed = true;
      MessageDlg(ExceptionText(e), DlgType::Error, DlgButtons::Ok);
    }
  }
  if (failed || action == CloseAction::None) return false;
  if (g_mainForm == this) {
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
  // Stored before the window is resized. The WM_SIZE that follows then finds the old and new size
  // equal and leaves anchored controls where they are; only other size changes move them.
  width_ = Width;
  height_ = Height;
  if (!hwnd_) return;
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
  RECT r{0, 0, Width, Height};
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int Form::ClientWidth() const {
  if (!hwnd_) return clientW_;
  RECT r;
  GetClientRect(hwnd_, &r);
  return r.right;
}

int Form::ClientHeight() const {
  if (!hwnd_) return clientH_;
  RECT r;
  GetClientRect(hwnd_, &r);
  return r.bottom;
}

void Form::SetWindowState(WindowState S) {
  state_ = S;
  // ShowWindow would make a hidden window visible, so for one not yet shown the state is only
  // remembered and Show applies it.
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

// Left and Top place the outer window, but Width and Height mean the client area. Show centres the
// form again and so overrides the position.
void Form::SetBounds(int Left, int Top, int Width, int Height) {
  left_ = Left;
  top_ = Top;
  if (hwnd_) SetWindowPos(hwnd_, nullptr, Left, Top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetClientSize(Width, Height);
}

// Labels call this as well, with their own device context shifted into place, so it has to draw in
// client coordinates and through Dc alone.
void Form::PaintContent(HDC Dc, const RECT& Clip) {
  FillRect(Dc, &Clip, GetSysColorBrush(COLOR_BTNFACE));
  PaintWindowless(*this, Dc, Clip);
}

LRESULT CALLBACK Form::WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(L);
    SetPropW(Wnd, kPropComponent, cs->lpCreateParams);
  }
  auto* form = static_cast<Form*>(FromHandle(Wnd));
  // Until Bind has set hwnd_, and again once DestroyHandles has cleared it, messages get default
  // handling, because HandleMessage works on hwnd_.
  if (form && form->hwnd_ == Wnd) return form->HandleMessage(Msg, W, L);
  return DefWindowProcW(Wnd, Msg, W, L);
}

LRESULT Form::HandleMessage(UINT Msg, WPARAM W, LPARAM L) {
  LRESULT result = 0;
  if (ContainerMessage(Msg, W, L, result)) return result;
  switch (Msg) {
    case WM_ERASEBKGND:
      // Claims that the background is erased. PaintContent fills it itself, and a separate erase
      // before that would flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      PaintContent(dc, ps.rcPaint);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_SIZE: {
      // A minimized window reports a size of 0 by 0; taking that over would squeeze the anchored
      // controls.
      if (W == SIZE_MINIMIZED) break;
      const int w = LOWORD(L), h = HIWORD(L);
      const int oldW = width_, oldH = height_;
      width_ = w;
      height_ = h;
      clientW_ = w;
      clientH_ = h;
      // The first size after 0 has nothing to be compared with, so anchors only act from the
      // second one on.
      if (oldW > 0 && oldH > 0 && (oldW != w || oldH != h)) {
        std::function<void(Component&)> visit = [&](Component& c) {
          for (Component* child : c.Components()) {
            // Reaches the components PaintWindowless looks for: those placed directly in this
            // form, including ones owned by another control. The content of a group box is left to
            // that box.
            if (child->Container() != this) continue;
            if (child->GetKind() != Kind::StatusBar) child->ApplyAnchors(oldW, oldH, w, h);
            if (!child->IsContainer()) visit(*child);
          }
        };
        visit(*this);
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      for (Component* child : Components()) {
        if (child->GetKind() == Kind::StatusBar && child->Handle()) {
          // A status bar control moves itself to the bottom of its parent on WM_SIZE, whatever the
          // parameters. HandleResize then reads back where it went.
          SendMessageW(child->Handle(), WM_SIZE, 0, 0);
          RunSafely([child] { child->HandleResize(); });
        }
      }
      if (OnResize) RunSafely(OnResize);
      return 0;
    }
    case WM_ACTIVATE:
      // The flag merges activations that arrive before the posted message is handled, so
      // OnActivate runs once for them.
      if (LOWORD(W) != WA_INACTIVE && !activatePosted_) {
        activatePosted_ = true;
        PostMessageW(hwnd_, kMsgActivated, 0, 0);
      }
      break;
    case kMsgActivated:
      activatePosted_ = false;
      if (OnActivate) RunSafely(OnActivate);
      return 0;
    case WM_CLOSE:
      // Not passed on, since the default handling would destroy the window even when Close
      // refuses.
      Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, Msg, W, L);
}

// ---------------------------------------------------------------------------
// Label: a window of its own (so that its text can be read like any other
// control's) that paints its container's content as its background, which
// makes it transparent over pictures and gradients.

Label::Label(Component* Owner, Text Name) : Component(Owner, Kind::Label, std::move(Name)) { AdjustSize(); }

void Label::SetAutoSize(bool A) {
  autoSize_ = A;
  AdjustSize();
}

void Label::AdjustSize() {
  if (!autoSize_) return;
  HDC dc = GetDC(nullptr);
  if (!dc) return;
  HGDIOBJ old = SelectObject(dc, FontHandle());
  RECT r{0, 0, 0, 0};
  // A blank stands in for an empty caption, so the label keeps the height of a line while its
  // width becomes 0.
  Text s = caption_.empty() ? Text(u" ") : caption_;
  DrawTextW(dc, W(s), static_cast<int>(s.size()), &r, DT_CALCRECT | DT_LEFT | DT_EXPANDTABS);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  const int w = caption_.empty() ? 0 : r.right;
  if (w != width_ || r.bottom != height_) {
    const RECT before = BoundsRect();
    Component::SetBounds(left_, top_, w, r.bottom);
    // After shrinking, the strip that the label no longer covers belongs to the container and has
    // to be painted again.
    if (HWND parent = ParentHandle()) InvalidateRect(parent, &before, FALSE);
  }
}

void Label::SetCaption(const Text& Caption) {
  caption_ = Caption;
  if (hwnd_) SetWindowTextW(hwnd_, W(caption_));
  AdjustSize();
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void Label::SetFont(const FontSpec& Font) {
  Component::SetFont(Font);
  AdjustSize();
}

void Label::CreateWnd() { MakeControl(kLabelClass, 0); }

LRESULT CALLBACK Label::WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) SetPropW(Wnd, kPropComponent, reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
  auto* self = static_cast<Label*>(FromHandle(Wnd));
  switch (Msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_NCHITTEST:
      // Lets mouse messages pass to the window beneath, so a label does not intercept clicks meant
      // for its container.
      return HTTRANSPARENT;
    case WM_SETFONT:
      // Painting takes the font from the component, so the window does not need to remember one.
      return 0;
    case WM_ENABLE:
      InvalidateRect(Wnd, nullptr, FALSE);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even without a component: they mark the area as valid, and
      // otherwise WM_PAINT would come again without end.
      HDC dc = BeginPaint(Wnd, &ps);
      if (self) {
        RECT client;
        GetClientRect(Wnd, &client);
        if (Component* container = self->Container()) {
          POINT old;
          // Shifts the drawing so that the container's content at the label's position lands in
          // the label's corner. For a label at (20, 30), the container's point (20, 30) appears at
          // (0, 0), and a paint area of (0, 0, 50, 10) becomes (20, 30, 70, 40) in container
          // coordinates.
          SetViewportOrgEx(dc, -self->left_, -self->top_, &old);
          RECT clip = ps.rcPaint;
          OffsetRect(&clip, self->left_, self->top_);
          container->PaintContent(dc, clip);
          // The text below is drawn in the label's own coordinates again.
          SetViewportOrgEx(dc, old.x, old.y, nullptr);
        }
        HGDIOBJ oldFont = SelectObject(dc, self->FontHandle());
        SetBkMode(dc, TRANSPARENT);
        const COLORREF color = !self->enabled_ ? GetSysColor(COLOR_GRAYTEXT)
                               : self->font_.Color != DefaultColor ? self->font_.Color
                                                                  : GetSysColor(COLOR_BTNTEXT);
        SetTextColor(dc, color);
        // The qualified ::W is the text conversion, which the parameter W hides in this function.
        DrawTextW(dc, ::W(self->caption_), static_cast<int>(self->caption_.size()), &client,
                  DT_LEFT | DT_EXPANDTABS | DT_NOCLIP);
        SelectObject(dc, oldFont);
      }
      EndPaint(Wnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(Wnd, Msg, W, L);
  }
}

// ---------------------------------------------------------------------------

StaticText::StaticText(Component* Owner, Text Name, Align A, bool Sunken)
    : Component(Owner, Kind::StaticText, std::move(Name)), align_(A), sunken_(Sunken) {}

void StaticText::CreateWnd() {
  DWORD style = align_ == Align::Center ? SS_CENTER : align_ == Align::Right ? SS_RIGHT : SS_LEFT;
  if (sunken_) style |= SS_SUNKEN;
  MakeControl(L"STATIC", style);
}

GroupBox::GroupBox(Component* Owner, Text Name) : Component(Owner, Kind::GroupBox, std::move(Name)) {}

// WS_EX_CONTROLPARENT lets keyboard navigation with Tab enter the controls inside the box.
void GroupBox::CreateWnd() { MakeControl(kGroupClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT); }

void GroupBox::SetCaption(const Text& Caption) {
  Component::SetCaption(Caption);
  if (hwnd_) InvalidateRect(hwnd_, nullptr, FALSE);
}

void GroupBox::PaintContent(HDC Dc, const RECT& Clip) {
  FillRect(Dc, &Clip, GetSysColorBrush(COLOR_BTNFACE));
  const SIZE text = TextExtent(caption_.empty() ? Text(u"0") : caption_);
  // The frame starts at half the text height, so the caption sits across its upper line: for text
  // 16 high the line runs at 8. The opaque background and the added blanks interrupt the line
  // around the words.
  RECT frame{0, text.cy / 2, width_, height_};
  DrawEdge(Dc, &frame, EDGE_ETCHED, BF_RECT);
  if (!caption_.empty()) {
    HGDIOBJ old = SelectObject(Dc, FontHandle());
    SetBkMode(Dc, OPAQUE);
    SetBkColor(Dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(Dc, GetSysColor(enabled_ ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT r{8, 0, width_ - 8, text.cy};
    Text s = u" " + caption_ + u" ";
    DrawTextW(Dc, W(s), static_cast<int>(s.size()), &r, DT_LEFT | DT_SINGLELINE);
    SelectObject(Dc, old);
  }
  PaintWindowless(*this, Dc, Clip);
}

LRESULT CALLBACK GroupBox::WndProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_NCCREATE) SetPropW(Wnd, kPropComponent, reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
  auto* self = static_cast<GroupBox*>(FromHandle(Wnd));
  LRESULT result = 0;
  // Controls notify their direct parent window, so clicks and colour requests from inside the box
  // arrive here and not at the form.
  if (self && ContainerMessage(Msg, W, L, result)) return result;
  switch (Msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(Wnd, &ps);
      if (self) self->PaintContent(dc, ps.rcPaint);
      EndPaint(Wnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(Wnd, Msg, W, L);
  }
}

Button::Button(Component* Owner, Text Name) : Component(Owner, Kind::Button, std::move(Name)) {}

void Button::SetIcon(HICON Icon) {
  icon_ = Icon;
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | BS_ICON);
    SendMessageW(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_));
  }
}

void Button::CreateWnd() {
  MakeControl(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | (icon_ ? BS_ICON : 0));
  if (icon_) SendMessageW(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_));
}

RadioButton::RadioButton(Component* Owner, Text Name) : Component(Owner, Kind::RadioButton, std::move(Name)) {}

bool RadioButton::GetChecked() const {
  // Once there is a window, its state is the valid one; checked_ serves the time before that.
  if (hwnd_) return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return checked_;
}

void RadioButton::SetChecked(bool C) {
  checked_ = C;
  // BM_SETCHECK does not clear the other buttons of a group as a user's click does, so that is
  // done here for those with the same owner. Passing false leaves the siblings alone and may leave
  // none selected.
  if (C && GetOwner()) {
    for (Component* sibling : GetOwner()->Components()) {
      if (sibling != this && sibling->GetKind() == Kind::RadioButton) {
        auto* rb = static_cast<RadioButton*>(sibling);
        rb->checked_ = false;
        if (rb->hwnd_) SendMessageW(rb->hwnd_, BM_SETCHECK, BST_UNCHECKED, 0);
      }
    }
  }
  if (hwnd_) SendMessageW(hwnd_, BM_SETCHECK, C ? BST_CHECKED : BST_UNCHECKED, 0);
}

void RadioButton::HandleCommand(WORD Code) {
  if (Code == BN_CLICKED && GetOwner()) {
    // The click has already cleared the other buttons on screen. Their copies are brought up to
    // date before OnClick runs.
    for (Component* sibling : GetOwner()->Components())
      if (sibling->GetKind() == Kind::RadioButton) {
        auto* rb = static_cast<RadioButton*>(sibling);
        if (rb->hwnd_) rb->checked_ = SendMessageW(rb->hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
      }
  }
  Component::HandleCommand(Code);
}

void RadioButton::CreateWnd() {
  bool first = true;
  // Needs an owner, since the search runs through its list. The first radio button found there
  // starts the group with WS_GROUP and later ones join it, so arrow keys and automatic clearing
  // stay within it.
  for (Component* sibling : GetOwner()->Components()) {
    if (sibling == this) break;
    if (sibling->GetKind() == Kind::RadioButton) first = false;
  }
  MakeControl(L"BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP | (first ? WS_GROUP : 0));
  SendMessageW(hwnd_, BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

CheckBox::CheckBox(Component* Owner, Text Name) : Component(Owner, Kind::CheckBox, std::move(Name)) {}

bool CheckBox::GetChecked() const {
  if (hwnd_) return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return checked_;
}

void CheckBox::SetChecked(bool C) {
  checked_ = C;
  if (hwnd_) SendMessageW(hwnd_, BM_SETCHECK, C ? BST_CHECKED : BST_UNCHECKED, 0);
}

void CheckBox::HandleCommand(WORD Code) {
  if (hwnd_) checked_ = SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  Component::HandleCommand(Code);
}

void CheckBox::CreateWnd() {
  MakeControl(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP);
  SendMessageW(hwnd_, BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0);
}

// ---------------------------------------------------------------------------

LabeledEdit::LabeledEdit(Component* Owner, Text Name) : Component(Owner, Kind::LabeledEdit, Name) {
  // The edit holds the label and is its owner in the component tree too. Both have the same
  // container, so the label's bounds use the same coordinates as the edit's.
  label_ = std::make_unique<Label>(this, Name + u"Label");
}

Text LabeledEdit::GetText() const {
  if (hwnd_) {
    const int n = GetWindowTextLengthW(hwnd_);
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(hwnd_, buf.data(), n + 1);
    // Reading also refreshes text_, the copy that is returned when there is no window.
    text_ = FromW(buf.c_str());
  }
  return text_;
}

void LabeledEdit::SetText(const Text& S) {
  text_ = S;
  if (hwnd_) SetWindowTextW(hwnd_, W(text_));
}

void LabeledEdit::SetLabelCaption(const Text& Caption) {
  label_->SetCaption(Caption);
  // A new caption changes the size of an auto-sized label, so its place has to be worked out
  // again.
  PlaceLabel();
}

void LabeledEdit::SetLabelPlace(LabelPlace P) {
  place_ = P;
  PlaceLabel();
}

void LabeledEdit::SetReadOnly(bool R) {
  readOnly_ = R;
  if (hwnd_) SendMessageW(hwnd_, EM_SETREADONLY, R, 0);
}

// This and the tab stop only enter the style in CreateWnd, so both have to be set before the
// window is created.
void LabeledEdit::SetRightAligned(bool R) { right_ = R; }
void LabeledEdit::SetTabStop(bool T) { tabStop_ = T; }

void LabeledEdit::SetBounds(int Left, int Top, int Width, int Height) {
  Component::SetBounds(Left, Top, Width, Height);
  PlaceLabel();
}

void LabeledEdit::PlaceLabel() {
  if (!label_) return;
  // Leaves a gap of 3 pixels. Above an edit at top 50, a label 13 high goes to 34. Beside an edit
  // at left 100 and 21 high, a label 40 wide goes to left 57 and is centred 4 below the edit's
  // top.
  const int lw = label_->GetWidth(), lh = label_->GetHeight();
  if (place_ == LabelPlace::Above)
    label_->SetBounds(left_, top_ - lh - 3, lw, lh);
  else
    label_->SetBounds(left_ - lw - 3, top_ + (height_ - lh) / 2, lw, lh);
}

void LabeledEdit::SetEnabled(bool Enabled) {
  Component::SetEnabled(Enabled);
  label_->SetEnabled(Enabled);
}

void LabeledEdit::SetVisible(bool Visible) {
  Component::SetVisible(Visible);
  label_->SetVisible(Visible);
}

void LabeledEdit::SetColor(COLORREF Color) { Component::SetColor(Color); }

void LabeledEdit::CreateWnd() {
  DWORD style = ES_AUTOHSCROLL | (readOnly_ ? ES_READONLY : 0) | (right_ ? ES_RIGHT : ES_LEFT) |
                (tabStop_ ? WS_TABSTOP : 0);
  // MakeControl uses caption_ as the window text, but the content of an edit lives in text_ and is
  // set right after.
  caption_.clear();
  MakeControl(L"EDIT", style, WS_EX_CLIENTEDGE);
  SetWindowTextW(hwnd_, W(text_));
  PlaceLabel();
}

// ---------------------------------------------------------------------------

ProgressBar::ProgressBar(Component* Owner, Text Name) : Component(Owner, Kind::ProgressBar, std::move(Name)) {}

void ProgressBar::SetRange(int Min, int Max) {
  min_ = Min;
  max_ = Max;
  if (hwnd_) SendMessageW(hwnd_, PBM_SETRANGE32, Min, Max);
}

void ProgressBar::SetPosition(int Pos) {
  // std::clamp requires min_ <= max_, so SetRange has to be given its bounds in that order. A
  // later SetRange does not adjust pos_ itself.
  pos_ = std::clamp(Pos, min_, max_);
  if (hwnd_) SendMessageW(hwnd_, PBM_SETPOS, pos_, 0);
}

void ProgressBar::CreateWnd() {
  MakeControl(PROGRESS_CLASSW, PBS_SMOOTH);
  SendMessageW(hwnd_, PBM_SETRANGE32, min_, max_);
  SendMessageW(hwnd_, PBM_SETPOS, pos_, 0);
}

StatusBar::StatusBar(Component* Owner, Text Name, int PanelCount)
    : Component(Owner, Kind::StatusBar, std::move(Name)), panels_(static_cast<size_t>(std::max(1, PanelCount))) {
  // Stands in until the window exists, and CreateWnd then passes it on as the minimum height.
  height_ = 19;
}

void StatusBar::SetPanelWidth(int Index, int Width) {
  // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and is
  // caught the same way.
  panels_.at(static_cast<size_t>(Index)).Width = Width;
  ApplyPanels();
}

int StatusBar::GetPanelWidth(int Index) const { return panels_.at(static_cast<size_t>(Index)).Width; }

void StatusBar::SetPanelText(int Index, const Text& S) {
  panels_.at(static_cast<size_t>(Index)).S = S;
  if (hwnd_) SendMessageW(hwnd_, SB_SETTEXTW, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(W(S)));
}

Text StatusBar::GetPanelText(int Index) const {
  if (hwnd_) {
    // The low word is the length; the high word holds the drawing style and has to be cut off.
    const LRESULT len = LOWORD(SendMessageW(hwnd_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(Index), 0));
    std::wstring buf(static_cast<size_t>(len) + 1, L'\0');
    SendMessageW(hwnd_, SB_GETTEXTW, static_cast<WPARAM>(Index), reinterpret_cast<LPARAM>(buf.data()));
    return FromW(buf.c_str());
  }
  return panels_.at(static_cast<size_t>(Index)).S;
}

void StatusBar::ApplyPanels() {
  if (!hwnd_) return;
  std::vector<int> edges;
  int x = 0;
  for (size_t i = 0; i < panels_.size(); ++i) {
    x += panels_[i].Width;
    // The control expects right edges, not widths, and -1 stretches the last part to the end.
    // Widths of 100, 50 and 80 give 100, 150 and -1, so the last width does not affect the
    // display.
    edges.push_back(i + 1 == panels_.size() ? -1 : x);
  }
  SendMessageW(hwnd_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t i = 0; i < panels_.size(); ++i)
    SendMessageW(hwnd_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(W(panels_[i].S)));
}

void StatusBar::HandleResize() {
  if (hwnd_) {
    RECT r;
    GetWindowRect(hwnd_, &r);
    // Converts both corners of the rectangle from screen to parent coordinates, which is what the
    // bounds of a component use.
    MapWindowPoints(nullptr, ParentHandle(), reinterpret_cast<POINT*>(&r), 2);
    left_ = r.left;
    top_ = r.top;
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
  }
  if (OnResize) OnResize();
}

void StatusBar::CreateWnd() {
  MakeControl(STATUSCLASSNAMEW, SBARS_SIZEGRIP | CCS_BOTTOM);
  SendMessageW(hwnd_, SB_SETMINHEIGHT, height_, 0);
  // A changed minimum height only takes effect when the control handles WM_SIZE.
  SendMessageW(hwnd_, WM_SIZE, 0, 0);
  ApplyPanels();
}

// ---------------------------------------------------------------------------

namespace {

struct StreamSource {
  const std::string* Data;
  size_t Pos;
};

// Hands out the string piece by piece. At the end n is 0, which tells the control to stop asking.
DWORD CALLBACK StreamIn(DWORD_PTR Cookie, LPBYTE Buffer, LONG Size, LONG* Read) {
  auto* src = reinterpret_cast<StreamSource*>(Cookie);
  const size_t n = std::min(static_cast<size_t>(Size), src->Data->size() - src->Pos);
  std::copy_n(src->Data->data() + src->Pos, n, Buffer);
  src->Pos += n;
  *Read = static_cast<LONG>(n);
  return 0;
}

// Reads a whole file; others may read and write it meanwhile.
bool ReadWholeFile(const Text& Path, std::string& Out, Text& Error) {
  HANDLE file = CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    Error = LastErrorText(true);
    return false;
  }
  std::string data;
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
      // The text is fetched before CloseHandle, which could replace the thread's last error.
      Error = LastErrorText(true);
      ok = false;
      break;
    }
    if (got == 0) break;
    data.append(buffer, got);
  }
  CloseHandle(file);
  // Out changes only after a complete read; after an error the caller keeps what it had.
  if (ok) Out.swap(data);
  return ok;
}

}  // namespace

RichView::RichView(Component* Owner, Text Name) : Component(Owner, Kind::RichView, std::move(Name)) {}

void RichView::SetRtf(const std::string& Rtf) {
  rtf_ = Rtf;
  if (!hwnd_) return;
  // Both the source on the stack and rtf_ stay valid long enough, because SendMessageW returns
  // only when streaming has finished.
  StreamSource src{&rtf_, 0};
  EDITSTREAM es{};
  es.dwCookie = reinterpret_cast<DWORD_PTR>(&src);
  es.pfnCallback = &StreamIn;
  SendMessageW(hwnd_, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&es));
}

bool RichView::LoadRtfFile(const Text& Path, Text& Error) {
  std::string data;
  if (!ReadWholeFile(Path, data, Error)) return false;
  // A file shorter than five bytes simply compares as different, so an empty file is refused here
  // as well.
  if (data.compare(0, 5, "{\\rtf") != 0) {
    Error = u"Die Datei ist kein RTF-Dokument";
    return false;
  }
  SetRtf(data);
  return true;
}

Text RichView::PlainText() const {
  if (!hwnd_) return {};
  GETTEXTLENGTHEX gl{GTL_DEFAULT, 1200};
  const LRESULT n = SendMessageW(hwnd_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&gl), 0);
  // One element more than the reported length leaves room for the final zero.
  std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
  GETTEXTEX gt{};
  gt.cb = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  gt.flags = GT_DEFAULT;
  gt.codepage = 1200;
  SendMessageW(hwnd_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&gt), reinterpret_cast<LPARAM>(buf.data()));
  return FromW(buf.c_str());
}

void RichView::CreateWnd() {
  MakeControl(g_richClass, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE);
  SendMessageW(hwnd_, EM_SETTARGETDEVICE, 0, 0);  // wrap at the window's width
  // SetRtf assigns rtf_ to itself here, which std::string allows, and then streams it into the new
  // window.
  if (!rtf_.empty()) SetRtf(rtf_);
}

TextView::TextView(Component* Owner, Text Name) : Component(Owner, Kind::TextView, std::move(Name)) {}

void TextView::SetText(const Text& S) {
  // The edit control needs CR LF line ends.
  Text t;
  t.reserve(S.size() + S.size() / 16);
  for (size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (c == u'\r') {
      // Writes the pair at once and swallows a following LF. "\r\r\n" is therefore two line ends,
      // not three.
      t += u"\r\n";
      if (i + 1 < S.size() && S[i + 1] == u'\n') ++i;
    } else if (c == u'\n') {
      t += u"\r\n";
    } else {
      t += c;
    }
  }
  text_ = std::move(t);
  if (hwnd_) SetWindowTextW(hwnd_, W(text_));
}

bool TextView::LoadUtf8File(const Text& Path, Text& Error) {
  std::string data;
  if (!ReadWholeFile(Path, data, Error)) return false;
  std::string_view view(data);
  // The byte-order mark is not content; left in, it would become an invisible first character.
  // substr copes with files shorter than three bytes.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  SetText(TextFromUtf8(view));
  return true;
}

void TextView::CreateWnd() {
  MakeControl(L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
  SendMessageW(hwnd_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
  SetWindowTextW(hwnd_, W(text_));
}

// ---------------------------------------------------------------------------

Picture::Picture(Component* Owner, Text Name) : Component(Owner, Kind::Picture, std::move(Name)) {}

Picture::~Picture() {
  if (picture_) picture_->Release();
}

// The data is copied, so the caller's buffer is free again on return. The old picture stays until
// the new one has been read successfully.
bool Picture::LoadFromMemory(const void* Data, size_t Size) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, Size);
  if (!mem) return false;
  void* p = GlobalLock(mem);
  std::copy_n(static_cast<const char*>(Data), Size, static_cast<char*>(p));
  GlobalUnlock(mem);
  IStream* stream = nullptr;
  // With TRUE the stream takes over the memory and frees it on its last Release. Only when no
  // stream was created does it have to be freed here.
  if (FAILED(CreateStreamOnHGlobal(mem, TRUE, &stream))) {
    GlobalFree(mem);
    return false;
  }
  IPicture* picture = nullptr;
  HRESULT hr = OleLoadPicture(stream, static_cast<LONG>(Size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
  stream->Release();
  if (FAILED(hr) || !picture) {
    DebugLog(3, 0, Fmt(u"Bild %s kann nicht gelesen werden: %s", GetName(), ErrorCodeText(static_cast<uint32_t>(hr), true)));
    return false;
  }
  if (picture_) picture_->Release();
  picture_ = picture;
  InvalidateInContainer();
  return true;
}

bool Picture::LoadFromResource(int Id) {
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(Id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!res) return false;
  HGLOBAL loaded = LoadResource(nullptr, res);
  // Resource memory belongs to the loaded module and needs no release.
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  return LoadFromMemory(data, SizeofResource(nullptr, res));
}

void Picture::PaintContent(HDC Dc, const RECT&) {
  if (!picture_) return;
  OLE_XSIZE_HIMETRIC w = 0;
  OLE_YSIZE_HIMETRIC h = 0;
  picture_->get_Width(&w);
  picture_->get_Height(&h);
  // IPicture measures from the bottom up, so the source starts at height h and runs by -h;
  // otherwise the picture would be upside down.
  picture_->Render(Dc, left_, top_, width_, height_, 0, h, w, -h, nullptr);
}

GradientPanel::GradientPanel(Component* Owner, Text Name, GradientColors C)
    : Component(Owner, Kind::GradientPanel, std::move(Name)), colors_(C) {}

void GradientPanel::PaintContent(HDC Dc, const RECT&) {
  auto vertex = [](int x, int y, COLORREF c) {
    TRIVERTEX v{};
    v.x = x;
    v.y = y;
    // Gradient colours have 16 bits per channel, so 0xFF becomes 0xFF00.
    v.Red = static_cast<COLOR16>(GetRValue(c) << 8);
    v.Green = static_cast<COLOR16>(GetGValue(c) << 8);
    v.Blue = static_cast<COLOR16>(GetBValue(c) << 8);
    return v;
  };
  TRIVERTEX v[2] = {vertex(left_, top_, colors_.Face), vertex(left_ + width_, top_ + height_, colors_.Gradient)};
  // 0 and 1 are indexes into v: the upper left and the lower right corner span the rectangle, and
  // the colour runs from top to bottom.
  GRADIENT_RECT gr{0, 1};
  GradientFill(Dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_V);
  // The two edge lines are drawn after the gradient, over its first and last row.
  RECT top{left_, top_, left_ + width_, top_ + 1};
  FillRect(Dc, &top, CachedBrush(colors_.LightEdge));
  RECT bottom{left_, top_ + height_ - 1, left_ + width_, top_ + height_};
  FillRect(Dc, &bottom, CachedBrush(colors_.DarkEdge));
}

Line::Line(Component* Owner, Text Name) : Component(Owner, Kind::Line, std::move(Name)) {}

void Line::PaintContent(HDC Dc, const RECT&) {
  // An etched line consists of a dark and a light row and needs at least 2 pixels.
  RECT r{left_, top_, left_ + width_, top_ + std::max(2, height_)};
  DrawEdge(Dc, &r, EDGE_ETCHED, BF_TOP);
}

// ---------------------------------------------------------------------------
// Application

void InitializeApplication() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  OleInitialize(nullptr);
  // The class name has to match the library that was loaded, and RichView::CreateWnd relies on it,
  // so this comes before any rich view gets its window.
  if (!LoadLibraryW(L"Msftedit.dll")) {
    LoadLibraryW(L"riched20.dll");
    g_richClass = L"RichEdit20W";
  }
  RegisterClasses();
  // A title set before this call is kept; otherwise it is derived from the path of the program
  // file.
  if (g_appTitle.empty()) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    g_appTitle = WithoutExtension(LastSegment(FromW(path)));
  }
}

Form* MainForm() { return g_mainForm; }

void Terminate() {
  // The flag ensures that a repeated call posts no second WM_QUIT, which could end a later message
  // loop.
  if (!g_terminated) {
    g_terminated = true;
    PostQuitMessage(0);
  }
}

bool Terminated() { return g_terminated; }

namespace {

// Gives key messages inside a form the usual dialog behaviour, such as moving on with Tab. True
// means that the message has been used up and must not be dispatched again.
bool PreTranslate(MSG& M) {
  HWND root = M.hwnd ? GetAncestor(M.hwnd, GA_ROOT) : nullptr;
  Component* c = FromHandle(root);
  if (c && c->GetKind() == Kind::Form && M.message >= WM_KEYFIRST && M.message <= WM_KEYLAST)
    return IsDialogMessageW(root, &M) != 0;
  return false;
}

}  // namespace

int RunApplication(Form& Main) {
  // Set before Show, so that closing the form from OnShow already ends the program.
  g_mainForm = &Main;
  Main.Show();
  MSG m;
  while (!g_terminated) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    // 0 stands for WM_QUIT and -1 for an error; both end the loop.
    if (got <= 0) break;
    if (PreTranslate(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  g_terminated = true;
  return 0;
}

// Handlers can run inside this call, so callers have to expect changed state afterwards.
void ProcessMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The quit message has been taken out of the queue here, so the flag has to carry it on to
      // the loop in RunApplication.
      g_terminated = true;
      break;
    }
    if (PreTranslate(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// A handler is called from within a window procedure, and a C++ exception must not travel from
// there through system code. It is logged and shown instead, and the caller carries on.
void RunSafely(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    const Text message = ExceptionText(e);
    DebugLog(3, 0, Fmt(u"Fehler: %s", message));
    MessageDlg(message, DlgType::Error, DlgButtons::Ok);
  } catch (...) {
    // Whatever else a handler lets through must not end the program either.
    const Text message = u"Ein unerwarteter Fehler ist aufgetreten.";
    DebugLog(3, 0, Fmt(u"Fehler: %s", message));
    MessageDlg(message, DlgType::Error, DlgButtons::Ok);
  }
}

// Restores the cursor that was set before, so nested objects unwind in the right order.
HourglassCursor::HourglassCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
HourglassCursor::~HourglassCursor() { SetCursor(previous_); }

// ---------------------------------------------------------------------------
// Message boxes: the system box with its button texts set by us, so the
// German captions show on any system language.

namespace {

// One per thread, because the hook is installed for the calling thread only.
thread_local HHOOK t_hook = nullptr;

LRESULT CALLBACK BoxHook(int Code, WPARAM W, LPARAM L) {
  if (Code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(W);
    wchar_t cls[16] = {};
    GetClassNameW(box, cls, 16);
    // This is the window class of system dialogs, message boxes included. The activation of other
    // windows passes through unchanged.
    if (std::wstring(cls) == L"#32770") {
      for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
        if (HWND b = GetDlgItem(box, id)) SetWindowTextW(b, ::W(ButtonCaption(id)));
      }
      RECT r;
      GetWindowRect(box, &r);
      const int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
      const int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
      SetWindowPos(box, nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      HHOOK hook = t_hook;
      // The hook removes itself at the first box, so dialogs opened later keep their own texts.
      // Clearing t_hook first tells ShowBox that nothing is left to remove.
      t_hook = nullptr;
      UnhookWindowsHookEx(hook);
      return CallNextHookEx(nullptr, Code, W, L);
    }
  }
  return CallNextHookEx(t_hook, Code, W, L);
}

int ShowBox(const Text& Message, const Text& Title, UINT Flags) {
  HWND owner = GetActiveWindow();
  // Without an active window a visible main form becomes the owner, so the box stays in front of
  // it and blocks it. If there is none, MB_TASKMODAL disables the thread's top-level windows
  // instead.
  if (!owner && g_mainForm && g_mainForm->Handle() && IsWindowVisible(g_mainForm->Handle())) owner = g_mainForm->Handle();
  if (!owner) Flags |= MB_TASKMODAL;
  if (t_hook) UnhookWindowsHookEx(t_hook);
  t_hook = SetWindowsHookExW(WH_CBT, &BoxHook, nullptr, GetCurrentThreadId());
  const int result = MessageBoxW(owner, W(Message), W(Title), Flags);
  // Still set only when no box was activated, for example because MessageBoxW failed.
  if (t_hook) {
    UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
  }
  return result;
}

}  // namespace

Text DlgTitle(DlgType Type) {
  switch (Type) {
    case DlgType::Warning:
      return u"Warnung";
    case DlgType::Error:
      return u"Fehler";
    case DlgType::Information:
      return u"Information";
    case DlgType::Confirmation:
      return u"Bestätigen";
  }
  return {};
}

// The & marks the access key, so Alt+J answers yes. An empty result means that the id is not known
// here.
Text ButtonCaption(int Id) {
  switch (Id) {
    case IDOK:
      return u"OK";
    case IDCANCEL:
      return u"&Abbrechen";
    case IDYES:
      return u"&Ja";
    case IDNO:
      return u"&Nein";
    default:
      return {};
  }
}

// Returns the id of the button pressed, such as IDOK or IDYES, or 0 if the box could not be shown.
// A YesNo box cannot be dismissed with Escape, so it has no IDCANCEL result.
int MessageDlg(const Text& Message, DlgType Type, DlgButtons Buttons) {
  UINT flags = 0;
  switch (Type) {
    case DlgType::Warning:
      flags |= MB_ICONWARNING;
      break;
    case DlgType::Error:
      flags |= MB_ICONERROR;
      break;
    case DlgType::Information:
      flags |= MB_ICONINFORMATION;
      break;
    case DlgType::Confirmation:
      flags |= MB_ICONQUESTION;
      break;
  }
  switch (Buttons) {
    case DlgButtons::Ok:
      flags |= MB_OK;
      break;
    case DlgButtons::OkCancel:
      flags |= MB_OKCANCEL;
      break;
    case DlgButtons::YesNo:
      flags |= MB_YESNO;
      break;
    case DlgButtons::YesNoCancel:
      flags |= MB_YESNOCANCEL;
      break;
  }
  return ShowBox(Message, DlgTitle(Type), flags);
}

void ShowMessage(const Text& Message) { ShowBox(Message, ApplicationTitle(), MB_OK); }

void SetApplicationTitle(const Text& Title) { g_appTitle = Title; }
// Refers to the global title itself, so a later SetApplicationTitle shows through a reference kept
// by the caller.
const Text& ApplicationTitle() { return g_appTitle; }

}  // namespace ui
