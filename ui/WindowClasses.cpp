/*
 * Ties each window of our classes to its component: the pointer given at creation becomes a window
 * property, and every later message looks it up to reach HandleMessage. RegisterClasses must run
 * before the first such window is created.
 */
#include "WindowClasses.h"

#include "Component.h"

namespace ui::detail {

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

Component* FromHandle(HWND Wnd) {
  return Wnd ? static_cast<Component*>(GetPropW(Wnd, kPropComponent)) : nullptr;
}

int NextControlId() {
  static int next = 100;
  return next++;
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.hInstance = Instance();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpfnWndProc = &WindowProc;
  wc.hIcon = LoadIconW(Instance(), MAKEINTRESOURCEW(1));
  if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
  wc.hIcon = nullptr;
  wc.lpszClassName = kGroupClass;
  RegisterClassExW(&wc);
  wc.lpszClassName = kLabelClass;
  RegisterClassExW(&wc);
}

LRESULT CALLBACK WindowProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  // Windows can send WM_GETMINMAXINFO before WM_NCCREATE; with no property set yet, FromHandle
  // gives nullptr and DefWindowProcW answers.
  if (Msg == WM_NCCREATE) SetPropW(Wnd, kPropComponent, reinterpret_cast<CREATESTRUCTW*>(L)->lpCreateParams);
  if (Component* self = FromHandle(Wnd)) return self->HandleMessage(Wnd, Msg, W, L);
  return DefWindowProcW(Wnd, Msg, W, L);
}

}  // namespace ui::detail
