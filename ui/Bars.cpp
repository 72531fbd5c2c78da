#include "Bars.h"
#include "text/Text.win.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

namespace ui {

ProgressBar::ProgressBar(Component* Owner, Text Name) : Component(Owner, Kind::ProgressBar, std::move(Name)) {}

void ProgressBar::SetRange(int Min, int Max) {
  min_ = Min;
  max_ = Max;
  if (hwnd_) SendMessageW(hwnd_, PBM_SETRANGE32, Min, Max);
}

void ProgressBar::SetPosition(int Pos) {
  // A position outside the range is pulled to its nearer end: with 0 to 100, 130 becomes 100.
  // std::clamp requires min_ <= max_, so SetRange must get its limits in that order.
  const int pos = std::clamp(Pos, min_, max_);
  if (pos == pos_) return;  // the bar shows it already
  pos_ = pos;
  if (hwnd_) SendMessageW(hwnd_, PBM_SETPOS, pos_, 0);
}

void ProgressBar::CreateWnd() {
  MakeControl(PROGRESS_CLASSW, PBS_SMOOTH);
  SendMessageW(hwnd_, PBM_SETRANGE32, min_, max_);
  SendMessageW(hwnd_, PBM_SETPOS, pos_, 0);
}

StatusBar::StatusBar(Component* Owner, Text Name, int PanelCount)
    : Component(Owner, Kind::StatusBar, std::move(Name)), panels_(static_cast<size_t>(std::max(1, PanelCount))) {
  height_ = kMinHeight;
}

void StatusBar::SetPanelWidth(int Index, int Width) {
  // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and is
  // caught too.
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
    // The low word of the answer is the length in characters without the terminator, hence the
    // extra element in the buffer.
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
    edges.push_back(i + 1 == panels_.size() ? -1 : Px(x));
  }
  SendMessageW(hwnd_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t i = 0; i < panels_.size(); ++i)
    SendMessageW(hwnd_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(W(panels_[i].S)));
}

void StatusBar::HandleResize() {
  if (hwnd_) {
    RECT r;
    GetWindowRect(hwnd_, &r);
    MapWindowPoints(nullptr, ParentHandle(), reinterpret_cast<POINT*>(&r), 2);
    left_ = MulDiv(r.left, 96, Dpi());
    top_ = MulDiv(r.top, 96, Dpi());
    width_ = MulDiv(r.right - r.left, 96, Dpi());
    height_ = MulDiv(r.bottom - r.top, 96, Dpi());
  }
  if (OnResize) OnResize();
}

void StatusBar::DpiChanged() {
  if (!hwnd_) return;
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle()), FALSE);
  SendMessageW(hwnd_, SB_SETMINHEIGHT, Px(kMinHeight), 0);
  SendMessageW(hwnd_, WM_SIZE, 0, 0);
  ApplyPanels();
}

void StatusBar::CreateWnd() {
  MakeControl(STATUSCLASSNAMEW, SBARS_SIZEGRIP | CCS_BOTTOM);
  SendMessageW(hwnd_, SB_SETMINHEIGHT, Px(kMinHeight), 0);
  SendMessageW(hwnd_, WM_SIZE, 0, 0);
  ApplyPanels();
}

}  // namespace ui
