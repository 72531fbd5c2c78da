// The small window of an unattended run (/SILENT): the current step, a
// progress bar and, when the run may be cancelled, a cancel button that
// asks before it takes effect.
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

 private:
  static LRESULT CALLBACK Proc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
  HWND window_ = nullptr;
  HWND step_ = nullptr;
  HWND bar_ = nullptr;
  HWND cancel_ = nullptr;
  Text question_;
  bool cancelled_ = false;
};

}  // namespace ui
