// The small window of an unattended run (/SILENT): the current step, a
// progress bar and, when the run may be cancelled, a cancel button that
// asks before it takes effect. Like the wizard, it is laid out in the
// pixels of the 96-DPI design and shown in those of its DPI: the monitor's
// when it is made, and anew on each WM_DPICHANGED.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "text/Text.h"

namespace ui {

class ProgressWindow {
 public:
  // CancelQuestion empty: no cancel button, and the close box does nothing.
  ProgressWindow(const Text& Title, const Text& CancelQuestion);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  void SetStep(const Text& Step);
  void SetProgress(int Percent);
  void SetCancelEnabled(bool Enabled);
  // True once the user has confirmed the cancel question.
  bool CancelConfirmed() const { return cancelled_; }
  HWND Handle() const { return window_; }
  int Dpi() const { return dpi_; }

  // The design, in the pixels of 96 DPI: the client area, and the font's
  // character height.
  static constexpr int kClientWidth = 404;
  static constexpr int kClientHeight = 66, kClientHeightWithCancel = 103;
  static constexpr int kFontHeight = 11;

 private:
  static LRESULT CALLBACK Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  int Px(int Design) const { return MulDiv(Design, dpi_, 96); }
  // Places the window at TopLeft in its size for dpi_, and its controls,
  // and gives them the font of dpi_.
  void Layout(POINT TopLeft);
  int dpi_ = 96;
  HWND window_ = nullptr;
  HWND step_ = nullptr;
  HWND bar_ = nullptr;
  HWND cancel_ = nullptr;
  Text question_;
  bool cancelled_ = false;
};

}  // namespace ui
