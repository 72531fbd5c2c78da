#include "Buttons.h"

namespace ui {

Button::Button(Component* Owner, Text Name) : Component(Owner, Kind::Button, std::move(Name)) {}

void Button::SetIcon(HICON Icon) {
  icon_ = Icon;
  if (hwnd_) {
    // BM_SETIMAGE alone does not replace the caption; the button also needs BS_ICON, which
    // CreateWnd sets only if an icon was known by then.
    SetWindowLongPtrW(hwnd_, GWL_STYLE, GetWindowLongPtrW(hwnd_, GWL_STYLE) | BS_ICON);
    SendMessageW(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_));
  }
}

void Button::SetIconResource(int Id, int Size) {
  iconId_ = Id;
  iconSize_ = Size;
  if (hwnd_) LoadIconImage();
}

void Button::LoadIconImage() {
  if (!iconId_) return;
  const int size = Px(iconSize_);
  if (HICON icon = static_cast<HICON>(
          LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId_), IMAGE_ICON, size, size, LR_SHARED)))
    SetIcon(icon);
}

void Button::DpiChanged() {
  Component::DpiChanged();
  LoadIconImage();
}

void Button::CreateWnd() {
  MakeControl(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | (icon_ || iconId_ ? BS_ICON : 0));
  if (iconId_) LoadIconImage();
  else if (icon_) SendMessageW(hwnd_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon_));
}

bool CheckableButton::GetChecked() const {
  // The window is asked directly, so the answer is right even between a click and the
  // HandleCommand that updates checked_.
  if (hwnd_) return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return checked_;
}

void CheckableButton::ShowChecked(bool State) {
  if (hwnd_) SendMessageW(hwnd_, BM_SETCHECK, State ? BST_CHECKED : BST_UNCHECKED, 0);
  if (GetKind() == Kind::RadioButton) KeepGroupReachable();
}

// The system keeps the tab stop on the checked radio button of a group
// only: while none is checked, the first one keeps it, so that Tab reaches
// the group.
void CheckableButton::KeepGroupReachable() {
  if (!GetOwner()) return;
  RadioButton* first = nullptr;
  for (Component* sibling : GetOwner()->Components()) {
    if (sibling->GetKind() != Kind::RadioButton) continue;
    if (!sibling->Handle()) return;
    if (SendMessageW(sibling->Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED) return;
    if (!first) first = static_cast<RadioButton*>(sibling);
  }
  if (first) {
    HWND h = first->Handle();
    SetWindowLongPtrW(h, GWL_STYLE, GetWindowLongPtrW(h, GWL_STYLE) | WS_TABSTOP);
  }
}

void CheckableButton::ReadChecked() {
  if (hwnd_) checked_ = SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CheckableButton::MakeButton(DWORD Style) {
  MakeControl(L"BUTTON", Style | WS_TABSTOP);
  ShowChecked(checked_);
}

RadioButton::RadioButton(Component* Owner, Text Name) : CheckableButton(Owner, Kind::RadioButton, std::move(Name)) {}

void RadioButton::SetChecked(bool C) {
  checked_ = C;
  if (C && GetOwner()) {
    // BM_SETCHECK changes only the button it is sent to; the system clears the rest of a group
    // only on user input. The other radio buttons of the same owner are therefore cleared here, in
    // field and window.
    for (Component* sibling : GetOwner()->Components()) {
      if (sibling != this && sibling->GetKind() == Kind::RadioButton) {
        auto* rb = static_cast<RadioButton*>(sibling);
        rb->checked_ = false;
        rb->ShowChecked(false);
      }
    }
  }
  ShowChecked(C);
}

void RadioButton::HandleCommand(WORD Code) {
  if (Code == BN_CLICKED && GetOwner()) {
    for (Component* sibling : GetOwner()->Components())
      if (sibling->GetKind() == Kind::RadioButton) static_cast<RadioButton*>(sibling)->ReadChecked();
    KeepGroupReachable();
  }
  Component::HandleCommand(Code);
}

void RadioButton::CreateWnd() {
  // Only the owner's first radio button in construction order gets WS_GROUP, which starts the
  // group for arrow keys and automatic clearing. A second WS_GROUP would split it. An owner is
  // required here.
  bool first = true;
  for (Component* sibling : GetOwner()->Components()) {
    if (sibling == this) break;
    if (sibling->GetKind() == Kind::RadioButton) first = false;
  }
  MakeButton(BS_AUTORADIOBUTTON | (first ? WS_GROUP : 0));
}

CheckBox::CheckBox(Component* Owner, Text Name) : CheckableButton(Owner, Kind::CheckBox, std::move(Name)) {}

void CheckBox::SetChecked(bool C) {
  checked_ = C;
  ShowChecked(C);
}

void CheckBox::HandleCommand(WORD Code) {
  // Must precede the base call, whose OnClick may rely on the new state.
  ReadChecked();
  Component::HandleCommand(Code);
}

void CheckBox::CreateWnd() { MakeButton(BS_AUTOCHECKBOX); }

}  // namespace ui
