// A top-level window of the window layer: the root of a component tree.
#pragma once

#include <functional>

#include "Component.h"

namespace ui {

enum class CloseAction { None, Close };
enum class WindowState { Normal, Maximized };

class Form : public Component {
 public:
  explicit Form(Text Name);
  ~Form() override;

  // Makes the window (hidden) and every control in it.
  void Create();
  // Runs OnShow, places the window in the middle of the screen and shows it.
  void Show();
  // Asks the window to close: OnClose may veto by setting the action to
  // None. Returns true when the close went ahead; closing the main window
  // ends the program (the message loop stops once the current handler has
  // returned).
  bool Close();

  void SetClientSize(int Width, int Height);
  int ClientWidth() const;
  int ClientHeight() const;
  WindowState GetWindowState() const { return state_; }
  void SetWindowState(WindowState S);

  void SetCaption(const Text& Caption) override;
  void SetEnabled(bool Enabled) override;
  void SetBounds(int Left, int Top, int Width, int Height) override;

  std::function<void()> OnShow;
  std::function<void()> OnActivate;  // each time the window becomes active
  std::function<void(CloseAction&)> OnClose;
  std::function<void()> OnResize;

  bool IsContainer() const override { return true; }
  void CreateHandles() override;
  void PaintContent(HDC Dc, const RECT& Clip) override;
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override;
  HWND Tooltip();

 private:
  void CreateWnd() override;
  void CenterOnScreen();
  void Resized(int Width, int Height);
  WindowState state_ = WindowState::Normal;
  int clientW_ = 0, clientH_ = 0;
  HWND tooltip_ = nullptr;
  bool activatePosted_ = false;
};

// Runs with every form that is being destroyed, before its windows go; the
// translation keeps its list of windows with it. One hook at a time
// (nullptr: none).
using FormDestroyedHook = void (*)(Form& Destroyed);
void SetFormDestroyedHook(FormDestroyedHook Hook);

}  // namespace ui
