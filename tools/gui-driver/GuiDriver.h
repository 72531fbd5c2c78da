// Drives a program of ours from another process, as a user would: starts it,
// finds its window and controls by their component names, clicks the real
// buttons, answers its message boxes by button id, reads texts, states and
// colours back, and takes screenshots.
//
// Controls are found through the window property "UiName" (a global atom
// with the component's name) that the window layer sets on every control.
// A program is the process started and the copies of itself that it starts:
// windows are found in any of them, and the program has ended when all have.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace gui {

// A message box (or any dialog) that the program shows.
struct Box {
  HWND Wnd = nullptr;
  std::wstring Title;
  std::wstring Message;
  std::map<int, std::wstring> Buttons;  // id -> caption
  explicit operator bool() const { return Wnd != nullptr; }
};

class App {
 public:
  App() = default;
  ~App();  // ends the program if it still runs
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts Program with Arguments (may be empty) in WorkingFolder (empty:
  // the program's own folder).
  bool Start(const std::wstring& Program, const std::wstring& Arguments = L"",
             const std::wstring& WorkingFolder = L"");
  // The visible main window (class "UiForm"); waits up to TimeoutMs.
  HWND MainWindow(DWORD TimeoutMs = 20000);
  bool Running() const;
  // Waits for the program to end; false on timeout. Code gets the exit code.
  bool WaitExit(DWORD TimeoutMs, DWORD* Code = nullptr);

  // A control of the main window by component name; nullptr when missing.
  HWND Find(const std::wstring& Name);
  std::wstring Text(const std::wstring& Name);
  bool Enabled(const std::wstring& Name);
  bool Visible(const std::wstring& Name);  // the control and all its parents
  bool Checked(const std::wstring& Name);
  // The background colour the control is painted with; CLR_INVALID when it
  // uses its normal colour.
  COLORREF Color(const std::wstring& Name);
  std::wstring Caption();  // of the main window

  // Clicks a visible, enabled button, radio button or check box and returns
  // once the program has handled the click or shows a message box. False
  // (and no click) for a hidden or disabled control.
  bool Click(const std::wstring& Name, DWORD TimeoutMs = 20000);
  // Asks the main window to close, as the title bar's close button does.
  void CloseWindow();

  // The keyboard, as a user types: brings the main window to the front and
  // sends the key through the system's input (SendInput), with Alt or Shift
  // held when asked. Returns once the key is sent; wait for its effect.
  bool Key(WORD VirtualKey, bool Alt = false, bool Shift = false);
  // The window that has the keyboard focus in the program's window thread
  // (nullptr: none), and its component name (empty for a window of the
  // system, such as a message box's button).
  HWND FocusWindow();
  std::wstring FocusName();
  // The names the focus takes on Count presses of Tab (Shift+Tab when Back),
  // each read once the focus has moved; "<stays>" when it did not move.
  std::vector<std::wstring> TabWalk(int Count, bool Back = false);
  // True once the focus is on the control of this name, it is visible and
  // enabled; waits up to TimeoutMs.
  bool WaitFocus(const std::wstring& Name, DWORD TimeoutMs = 5000);

  // What a screen reader reads for the control: the name and the help text
  // of its client object through the accessibility API
  // (AccessibleObjectFromWindow); "<kein Objekt>" when there is none.
  std::wstring AccessibleName(const std::wstring& Name);
  std::wstring AccessibleHelp(const std::wstring& Name);

  // The program's message box (class "#32770"), waiting up to TimeoutMs.
  Box WaitBox(DWORD TimeoutMs = 10000);
  // Any box the program shows right now.
  Box CurrentBox();
  // Presses the button with this id (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7)
  // and waits until the box has gone.
  bool Answer(const Box& B, int Id, DWORD TimeoutMs = 10000);

  // Lets the program finish its pending work: returns when its window
  // thread answers a message. A thread answers sent messages before it
  // takes its input, so keys sent by Key may still wait in its queue: wait
  // for a key's effect instead (TabWalk does).
  void Sync();
  bool WaitFor(const std::function<bool()>& Condition, DWORD TimeoutMs = 10000);

  // The main window as a PNG file (from the screen, so it must be on top).
  bool Screenshot(const std::wstring& PngPath);

  DWORD ProcessId() const { return pi_.dwProcessId; }

  // Tree views of the program (the shell's folder dialog): the text of an
  // item, read through memory in the program's process.
  std::wstring TreeItemText(HWND Tree, void* Item);
  // Selects the child of the selected item whose text is Name (expanding
  // the selected item first); false when there is none.
  bool SelectTreeChild(HWND Tree, const std::wstring& Name);
  // The text of the tree's selected item.
  std::wstring SelectedTreeItem(HWND Tree);

 private:
  PROCESS_INFORMATION pi_{};
  std::wstring program_;  // the file name of the program started
  HWND main_ = nullptr;
};

// Helpers for tests and scripts.
std::wstring ModuleFolder();  // folder of the running driver, with backslash
std::wstring Env(const wchar_t* Name);
bool HasDisplay();
// Runs a program and waits for it and the copies of itself that it starts;
// returns its exit code or -1.
int RunProgram(const std::wstring& CommandLine, DWORD TimeoutMs = 60000);
// Writes a 24-bit top-down RGB picture as PNG.
bool WritePng(const std::wstring& Path, int Width, int Height, const unsigned char* Rgb);

}  // namespace gui
