#include "Component.h"

#include <commctrl.h>

#include <algorithm>

#include "Accessibility.h"
#include "Form.h"
#include "GdiCache.h"
#include "WindowClasses.h"
#include "system/SystemErrors.h"
#include "text/Text.win.h"

namespace ui {

using detail::kPropColor;
using detail::kPropComponent;
using detail::kPropName;

Component::Component(Component* Owner, Kind K, Text Name) : kind_(K), name_(std::move(Name)), owner_(Owner) {
  if (owner_) {
    // Construction order becomes the order in Components(), which decides creation, painting and
    // the start of a radio group. The owner's font is copied at this moment, without its text
    // colour.
    owner_->components_.push_back(this);
    font_ = owner_->font_;
    font_.Color = DefaultColor;
  }
}

// Leaving the owner's list keeps its tree walks from reaching a dead component. The owner must
// still be alive here.
Component::~Component() {
  DestroyHandles();
  if (owner_) {
    auto& list = owner_->components_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
}

Form* Component::GetForm() {
  Component* c = this;
  while (c->owner_) c = c->owner_;
  // The root need not be a form, so its kind is checked before the cast.
  return c->kind_ == Kind::Form ? static_cast<Form*>(c) : nullptr;
}

Component* Component::Container() {
  // The search starts at the owner, so a container never finds itself.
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
  // A windowed component without a handle needs nothing more: MakeControl reads caption_ later.
  // Only a windowless one has to be painted again by its container.
  if (hwnd_) SetWindowTextW(hwnd_, W(caption_));
  else if (!IsWindowed()) InvalidateInContainer();
}

void Component::SetHint(const Text& Hint) {
  hint_ = Hint;
  UpdateHint();
}

void Component::UpdateHint() {
  if (!hwnd_ || kind_ == Kind::Form) return;
  Form* form = GetForm();
  if (!form || !form->Handle()) return;
  HWND tip = form->Tooltip();
  if (!tip) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  // The tool is identified by the control's window handle, and the tooltip subclasses that window
  // to see its mouse messages.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = ParentHandle();
  ti.uId = reinterpret_cast<UINT_PTR>(hwnd_);
  // Any earlier entry is removed first, so a changed hint is not registered twice and an empty one
  // just takes the tooltip away.
  SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  if (hint_.empty()) return;
  ti.lpszText = const_cast<wchar_t*>(W(hint_));
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

Text Component::AccessibleName() const {
  if (!accName_.empty()) return accName_;
  return caption_.empty() ? hint_ : Text();
}

void Component::SetEnabled(bool Enabled) {
  enabled_ = Enabled;
  if (hwnd_) EnableWindow(hwnd_, Enabled);
  else if (!IsWindowed()) InvalidateInContainer();
  KeepFormFocus();
}

void Component::SetVisible(bool Visible) {
  visible_ = Visible;
  if (hwnd_) ShowWindow(hwnd_, Visible ? SW_SHOWNA : SW_HIDE);
  else if (!IsWindowed()) InvalidateInContainer();
  KeepFormFocus();
}

void Component::KeepFormFocus() {
  if (!hwnd_ || kind_ == Kind::Form) return;
  if (Form* form = GetForm()) form->KeepFocus();
}

int Component::Dpi() const {
  const Component* c = this;
  while (c->owner_) c = c->owner_;
  return c->kind_ == Kind::Form ? static_cast<const Form*>(c)->FormDpi() : 96;
}

void Component::DpiChanged() {
  if (!hwnd_) return;
  const RECT r = PixelRect();
  MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), TRUE);
}

void Component::SetBounds(int Left, int Top, int Width, int Height) {
  if (!IsWindowed()) InvalidateInContainer();
  left_ = Left;
  top_ = Top;
  width_ = Width;
  height_ = Height;
  if (hwnd_) {
    const RECT r = PixelRect();
    MoveWindow(hwnd_, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
  else if (!IsWindowed()) InvalidateInContainer();
}

// Anchors to both sides stretch, an anchor to the far side alone moves, and otherwise nothing
// changes. If the container grows from 300 to 320, akLeft | akRight adds 20 to the width, while
// akRight alone adds 20 to left_.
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
    // Colour + 1 leaves 0 free for the default: black, which is 0, is stored as 1.
    SetPropW(hwnd_, kPropColor, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(Color == DefaultColor ? 0 : Color + 1)));
    InvalidateRect(hwnd_, nullptr, TRUE);
  } else if (!IsWindowed()) {
    InvalidateInContainer();
  }
}

HFONT Component::FontHandle() const {
  FontSpec scaled = font_;
  scaled.Height = Px(font_.Height);
  return CachedFont(scaled);
}

HBRUSH Component::BackgroundBrush() const { return color_ == DefaultColor ? nullptr : CachedBrush(color_); }

SIZE Component::TextExtent(const Text& S) const {
  SIZE size{0, 0};
  HDC dc = GetDC(nullptr);
  if (!dc) return size;
  HGDIOBJ old = SelectObject(dc, FontHandle());
  GetTextExtentPoint32W(dc, W(S), static_cast<int>(S.size()), &size);
  if (S.empty()) {
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    size.cy = tm.tmHeight;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{ToDesign(size.cx), ToDesign(size.cy)};
}

void Component::Repaint() {
  if (hwnd_) {
    InvalidateRect(hwnd_, nullptr, TRUE);
    // Paints at once instead of waiting for the message loop, so progress shows during long work.
    UpdateWindow(hwnd_);
  } else if (!IsWindowed()) {
    InvalidateInContainer();
  }
}

void Component::InvalidateInContainer() {
  HWND parent = ParentHandle();
  if (!parent) return;
  RECT r = PixelRect();
  InvalidateRect(parent, &r, FALSE);
  // Windowed labels above this control paint its picture as their
  // background: they must follow.
  RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void Component::HandleCommand(WORD Code) {
  if (Code == BN_CLICKED && OnClick) OnClick();
}

void Component::CreateHandles() {
  // The own window comes before the children's, because they need it as their parent. Existing
  // windows are kept, so a repeated call makes only those still lacking.
  if (IsWindowed() && !hwnd_) CreateWnd();
  for (Component* child : components_) child->CreateHandles();
}

HWND Component::MakeControl(const wchar_t* ClassName, DWORD Style, DWORD ExStyle) {
  detail::RegisterClasses();
  Style |= WS_CHILD | WS_CLIPSIBLINGS;
  if (visible_) Style |= WS_VISIBLE;
  if (!enabled_) Style |= WS_DISABLED;
  const auto id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(detail::NextControlId()));
  const RECT r = PixelRect();
  HWND wnd = CreateWindowExW(ExStyle, ClassName, W(caption_), Style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             ParentHandle(), id, detail::Instance(), this);
  if (!wnd) RaiseLastSystemError();
  Bind(wnd);
  SendMessageW(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
  detail::GiveAccessibleName(wnd);
  return wnd;
}

void Component::Bind(HWND Wnd) {
  hwnd_ = Wnd;
  SetPropW(Wnd, kPropComponent, this);
  // Takes one reference to the global atom, which DestroyHandles gives back. Global atoms outlive
  // the process, so each Bind needs that counterpart.
  ATOM atom = GlobalAddAtomW(W(name_.empty() ? Text(u"?") : name_));
  SetPropW(Wnd, kPropName, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(atom)));
  SetPropW(Wnd, kPropColor,
           reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(color_ == DefaultColor ? 0 : color_ + 1)));
  UpdateHint();
}

void Component::DestroyHandles() {
  // Children go first, while their windows still exist: destroying the parent would take the child
  // windows along, with their atoms unreleased and hwnd_ left stale.
  for (Component* child : components_) child->DestroyHandles();
  if (!hwnd_) return;
  HWND wnd = hwnd_;
  // Cleared before DestroyWindow, so code run by the messages it sends sees a component without a
  // window.
  hwnd_ = nullptr;
  // Windows may already have destroyed the window, for example along with its parent.
  if (IsWindow(wnd)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(wnd, kPropName)));
    if (atom) GlobalDeleteAtom(atom);
    RemovePropW(wnd, kPropName);
    RemovePropW(wnd, kPropColor);
    RemovePropW(wnd, kPropComponent);
    DestroyWindow(wnd);
  }
}

LRESULT Component::HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) { return DefWindowProcW(Wnd, Msg, W, L); }

}  // namespace ui
