#include "Edits.h"
#include "text/Text.win.h"

#include <algorithm>
#include <string>

namespace ui {

LabeledEdit::LabeledEdit(Component* Owner, Text Name) : Component(Owner, Kind::LabeledEdit, Name) {
  label_ = std::make_unique<Label>(this, Name + u"Label");
}

Text LabeledEdit::GetText() const {
  if (hwnd_) {
    const int n = GetWindowTextLengthW(hwnd_);
    // One extra place for the terminator, which GetWindowTextW counts in its size: 5 characters
    // need n + 1 = 6.
    std::wstring buf(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(hwnd_, buf.data(), n + 1);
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
  PlaceLabel();
}

Text LabeledEdit::AccessibleName() const {
  if (!accName_.empty()) return accName_;
  Text shown;
  const Text& caption = label_->GetCaption();
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
    shown += caption[i];
  }
  return shown;
}

void LabeledEdit::SetLabelPlace(LabelPlace P) {
  place_ = P;
  PlaceLabel();
}

void LabeledEdit::SetLabelMinLeft(int MinLeft) {
  labelMinLeft_ = MinLeft;
  PlaceLabel();
}

void LabeledEdit::SetReadOnly(bool R) {
  readOnly_ = R;
  if (hwnd_) SendMessageW(hwnd_, EM_SETREADONLY, R, 0);
}

// Only CreateWnd reads this, so it has to be set before the window is made.
void LabeledEdit::SetRightAligned(bool R) { right_ = R; }
void LabeledEdit::SetTabStop(bool T) { tabStop_ = T; }

void LabeledEdit::SetBounds(int Left, int Top, int Width, int Height) {
  designLeft_ = Left;
  designWidth_ = Width;
  Component::SetBounds(Left, Top, Width, Height);
  PlaceLabel();
}

void LabeledEdit::PlaceLabel() {
  if (!label_) return;
  constexpr int kSpacing = 3;
  const int lw = label_->GetWidth(), lh = label_->GetHeight();
  if (place_ == LabelPlace::Above) {
    label_->SetBounds(left_, top_ - lh - kSpacing, lw, lh);
    return;
  }
  // The label's room on the left, from the designed bounds each time, so
  // that a shorter caption gives the edit its width back.
  const int shift = labelMinLeft_ < 0 ? 0 : std::max(0, labelMinLeft_ - (designLeft_ - lw - kSpacing));
  const int editLeft = designLeft_ + shift, editWidth = std::max(0, designWidth_ - shift);
  // The base version is called on purpose: the override would store the shifted bounds as the
  // designed ones and enter PlaceLabel again.
  if (editLeft != left_ || editWidth != width_) Component::SetBounds(editLeft, top_, editWidth, height_);
  label_->SetBounds(left_ - lw - kSpacing, top_ + (height_ - lh) / 2, lw, lh);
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

void LabeledEdit::DpiChanged() {
  Component::DpiChanged();
  label_->DpiChanged();
  PlaceLabel();
}

void LabeledEdit::CreateWnd() {
  DWORD style = ES_AUTOHSCROLL | (readOnly_ ? ES_READONLY : 0) | (right_ ? ES_RIGHT : ES_LEFT) |
                (tabStop_ ? WS_TABSTOP : 0);
  caption_.clear();
  MakeControl(L"EDIT", style, WS_EX_CLIENTEDGE);
  SetWindowTextW(hwnd_, W(text_));
  PlaceLabel();
}

}  // namespace ui
