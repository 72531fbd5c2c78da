// Inside the window layer: our three window classes (form, group box,
// label), the one window procedure they share, the window properties that
// tie a handle to its component, and what every container (a form or a
// group box) does for the controls whose window it holds. Not part of the
// layer's interface.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ui {

class Component;

namespace detail {

inline constexpr wchar_t kPropComponent[] = L"UiComponent";
inline constexpr wchar_t kPropName[] = L"UiName";
inline constexpr wchar_t kPropColor[] = L"UiColor";
inline constexpr wchar_t kFormClass[] = L"UiForm";
inline constexpr wchar_t kGroupClass[] = L"UiGroup";
inline constexpr wchar_t kLabelClass[] = L"UiLabel";

HINSTANCE Instance();
// The component bound to a window (ours or a standard control), or nullptr.
Component* FromHandle(HWND Wnd);
// Registers the three classes once.
void RegisterClasses();
// Control id for the next child window.
int NextControlId();

// The window procedure of our classes: remembers the component handed to
// CreateWindowExW and routes every message to its HandleMessage.
LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L);

// Clicks (run through the dispatcher) and colours of the controls in a
// container. True when Msg was one of them; Result is then the answer.
bool ContainerMessage(UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);

// What every container does for its own window besides: the messages of
// ContainerMessage, no background erase (its content paints everything) and
// WM_PAINT drawn by Self's PaintContent. True when Msg was handled; Result
// is then the answer.
bool ContainerWindowMessage(Component& Self, HWND Wnd, UINT Msg, WPARAM W, LPARAM L, LRESULT& Result);

// The DPI the system gives Wnd (its monitor's, since the programs are
// aware of it); without Wnd, or where the system cannot tell, the screen's.
UINT WindowDpi(HWND Wnd);
// AdjustWindowRectEx in the frame metrics of Dpi, where the system has them.
BOOL AdjustForDpi(RECT* R, DWORD Style, DWORD ExStyle, int Dpi);
// The DPI that the tests give every window made from now on (0: none; see
// SetDpiOverride).
int DpiOverride();

// Paints the windowless components (pictures, lines, gradient bands) whose
// window parent is Container and that meet Clip.
void PaintWindowless(Component& Container, HDC Dc, const RECT& Clip);

}  // namespace detail
}  // namespace ui
