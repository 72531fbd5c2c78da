#include "Buttons.h"

namespace ui {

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
  if (hwnd_) return SendMessageW(hwnd_, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return checked_;
}

void RadioButton::SetChecked(bool C) {
  checked_ = C;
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

}  // namespace ui
