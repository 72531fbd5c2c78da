// Answers the next message box of this process from another thread:
// records its title, text and button captions, then presses a button.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

// A message box blocks the thread that opens it, so the object has to be made first; its worker
// then polls for the box. Seen is set after the texts are stored, so they may be read once it is
// true. The destructor waits for the worker, which gives up by itself when no box comes.
struct BoxAnswer {
  std::wstring Title, Message, Buttons;
  std::thread Worker;
  std::atomic<bool> Seen{false};

  explicit BoxAnswer(int Id) {
    // Started in the body because Seen is declared after Worker and must exist before the thread
    // reads it.
    Worker = std::thread([this, Id] {
      // 500 rounds with 10 ms of sleep: about five seconds at least.
      for (int i = 0; i < 500 && !Seen; ++i) {
        EnumThreadWindowsHelper(Id);
        Sleep(10);
      }
    });
  }
  ~BoxAnswer() { Worker.join(); }

  void EnumThreadWindowsHelper(int Id) {
    HWND box = nullptr;
    EnumWindows(
        [](HWND w, LPARAM l) -> BOOL {
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          wchar_t cls[16] = {};
          GetClassNameW(w, cls, 16);
          // "#32770" is the system's window class for dialogs, message boxes included; the process
          // check keeps other programs' dialogs out.
          if (pid == GetCurrentProcessId() && std::wstring(cls) == L"#32770" && IsWindowVisible(w)) {
            *reinterpret_cast<HWND*>(l) = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    wchar_t buffer[512] = {};
    GetWindowTextW(box, buffer, 512);
    Title = buffer;
    for (int id : {IDOK, IDCANCEL, IDYES, IDNO}) {
      if (HWND b = GetDlgItem(box, id)) {
        GetWindowTextW(b, buffer, 512);
        // A Yes/No box gives "6=", the caption, ";7=", the caption and ";", as IDYES is 6 and IDNO
        // is 7.
        Buttons += std::to_wstring(id) + L"=" + buffer + L";";
      }
    }
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      GetClassNameW(c, buffer, 512);
      if (_wcsicmp(buffer, L"Static") == 0) {
        GetWindowTextW(c, buffer, 512);
        // The box's icon can be a Static control too, so the longest text is taken as the message.
        if (wcslen(buffer) > Message.size()) Message = buffer;
      }
    }
    Seen = true;
    // Posted, not sent, so the worker does not wait for the click to be handled.
    PostMessageW(GetDlgItem(box, Id), BM_CLICK, 0, 0);
  }
};

