// A top-level window of the window layer: the root of a component tree.
#pragma once

#include <functional>
#include <initializer_list>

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
  // As SetClientSize, but the anchored controls follow the new size, as
  // they do when the user resizes the window.
  void ResizeClient(int Width, int Height);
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
  // After the window and its controls have taken a new DPI.
  std::function<void()> OnDpiChange;

  bool IsContainer() const override { return true; }
  void CreateHandles() override;
  void PaintContent(HDC Dc, const RECT& Clip) override;
  LRESULT HandleMessage(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) override;
  HWND Tooltip();

  // The keyboard: Enter presses the focused push button, otherwise Default
  // (the forward button); Escape presses Cancel. Either only while enabled
  // and visible.
  void SetDefaultButton(Component* Default);
  void SetCancelButton(Component* Cancel);
  Component* DefaultButton() const { return default_; }
  // Puts these controls, in this order, after every other window of the
  // form in the tab order (the footer after the page's content).
  void PutLastInTabOrder(std::initializer_list<Component*> Controls);
  // While the form is the active window, the focus stays on one of its
  // enabled, visible controls: when it is on none (the control was disabled
  // or hidden, or the form itself has it), it goes to the default button,
  // otherwise to the first control that Tab reaches.
  void KeepFocus();
  // The DPI the form lays itself out for: the one of the monitor it is on
  // (both programs are per-monitor DPI aware); it follows WM_DPICHANGED.
  int FormDpi() const { return dpi_; }

  // Moves the focus to Control while the form is active and Control can
  // take it.
  void FocusOn(Component& Control);
  // Enter and Escape as above; true when Key was one of them and handled.
  bool HandleDialogKey(WPARAM Key);

 private:
  void CreateWnd() override;
  void CenterOnScreen();
  void Resized(int Width, int Height);
  WindowState state_ = WindowState::Normal;
  int clientW_ = 0, clientH_ = 0;
  HWND tooltip_ = nullptr;
  bool activatePosted_ = false;
  Component* default_ = nullptr;
  Component* cancel_ = nullptr;
  HWND lastFocus_ = nullptr;
  int dpi_ = 96;
  bool dpiChanging_ = false;
  void ApplyDpi(int Dpi, const RECT* Suggested);
  RECT WindowRectFor(int ClientWidth, int ClientHeight) const;
  void ShowIcons();  // the control that had the focus when the form was left
  bool FocusUsable(HWND Wnd) const;
  void FocusSomewhere();
};

// Runs with every form that is being destroyed, before its windows go; the
// translation keeps its list of windows with it. One hook at a time
// (nullptr: none).
using FormDestroyedHook = void (*)(Form& Destroyed);
void SetFormDestroyedHook(FormDestroyedHook Hook);

// Tests: the DPI that every form made from now on takes instead of its
// monitor's (0: the monitor's again).
void SetDpiOverride(int Dpi);

}  // namespace ui
