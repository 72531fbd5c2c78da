/*
 * Drives another program's windows from outside its process: starts it, finds its controls by the
 * text behind their UiName property, clicks, sends keys, reads state back and saves pictures as
 * PNG. Calls go through MainWindow to a top-level window of the process that Start made or of the
 * copies that process started, so Start comes first. Waiting is done by polling in WaitFor, which
 * also pumps this thread's messages; the click bookkeeping in g_answered depends on that.
 * RunProgram stands apart and runs a command line to its end without an App.
 */
#include "GuiDriver.h"

#include <commctrl.h>
#include <ole2.h>
#include <oleacc.h>
#include <tlhelp32.h>
#include <zlib.h>

#include <cstdio>
#include <set>
#include <vector>

namespace gui {

namespace {

// Ids are handed out from g_nextClick and not used twice, so a late answer to an earlier click
// cannot be taken for the answer to the current one.
std::set<ULONG_PTR> g_answered;  // clicks whose handler has returned
ULONG_PTR g_nextClick = 1;

// The system calls this only while the thread that sent the click retrieves messages, so without
// PumpOwnMessages no click would ever count as answered.
void CALLBACK ClickDone(HWND, UINT, ULONG_PTR Data, LRESULT) { g_answered.insert(Data); }

void PumpOwnMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

// The buffer starts zeroed, so a window that does not answer within five seconds gives an empty
// string. Text beyond 4095 characters is cut.
std::wstring WindowText(HWND Wnd) {
  wchar_t buffer[4096] = {};
  // WM_GETTEXT works across processes for every window class.
  SendMessageTimeoutW(Wnd, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, nullptr);
  return buffer;
}

std::wstring ClassOf(HWND Wnd) {
  wchar_t name[64] = {};
  GetClassNameW(Wnd, name, 64);
  return name;
}

// The property holds a global atom instead of a pointer, because a pointer would mean nothing in
// this process, while the atom's text can be read from here. A window without the property gives
// an empty name.
std::wstring UiName(HWND Wnd) {
  const auto atom = static_cast<ATOM>(reinterpret_cast<UINT_PTR>(GetPropW(Wnd, L"UiName")));
  if (!atom) return {};
  wchar_t name[256] = {};
  GlobalGetAtomNameW(atom, name, 256);
  return name;
}

struct FindData {
  std::wstring Name;
  HWND Found = nullptr;
};

// Returning FALSE ends the enumeration, so the first window with the name wins. EnumChildWindows
// also descends into children of children, so controls nested in containers are reached.
BOOL CALLBACK FindChild(HWND Wnd, LPARAM L) {
  auto* data = reinterpret_cast<FindData*>(L);
  if (UiName(Wnd) == data->Name) {
    data->Found = Wnd;
    return FALSE;
  }
  return TRUE;
}

// When the process was created; 0 when that cannot be read.
ULONGLONG CreationTime(HANDLE Process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(Process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// A process that has gone or cannot be opened gives 0. ProcessFamily compares this with Root's
// creation time, so such a process counts as older than Root and is left out.
ULONGLONG CreationTime(DWORD Pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, Pid);
  if (!process) return 0;
  const ULONGLONG created = CreationTime(process);
  CloseHandle(process);
  return created;
}

// The file name of a running process's program ("uninstall.exe").
std::wstring ProgramName(HANDLE Process) {
  wchar_t image[32768] = {};
  DWORD size = 32768;
  if (!QueryFullProcessImageNameW(Process, 0, image, &size)) return {};
  const std::wstring path(image, size);
  // Without a backslash find_last_of gives npos, and npos + 1 is 0, so the whole string is kept.
  return path.substr(path.find_last_of(L'\\') + 1);
}

// The process Root and the copies of its program that it started, directly
// or through such copies, whether Root still runs or not (the uninstaller
// hands its work to a copy of itself and ends). Other processes that Root
// causes to start (Wine's desktop process, say) are not the program's.
// Process ids are reused: a copy only counts when it was created after Root.
std::set<DWORD> ProcessFamily(HANDLE Root, const std::wstring& Program) {
  // The caller's open handle keeps the id and the creation time readable after Root has ended, and
  // keeps the id from being given to another process meanwhile.
  const DWORD rootId = GetProcessId(Root);
  const ULONGLONG rootCreated = CreationTime(Root);
  std::set<DWORD> family{rootId};
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return family;
  std::vector<PROCESSENTRY32W> all;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    all.push_back(entry);
  CloseHandle(snapshot);
  // The snapshot need not list parents before their children, so passes repeat until one adds
  // nothing. With Root 10 and the entries 30 (parent 20) and 20 (parent 10) in that order, the
  // first pass adds 20, the second adds 30, and the third finds nothing new and ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const PROCESSENTRY32W& p : all) {
      if (p.th32ProcessID == rootId || family.count(p.th32ProcessID) || !family.count(p.th32ParentProcessID)) continue;
      // With an empty Program the family is Root alone. The comparison ignores case, as file names
      // on Windows do.
      if (Program.empty() || lstrcmpiW(p.szExeFile, Program.c_str()) != 0) continue;
      // A parent id stays recorded after that parent has ended, so an older process may name an id
      // that Root was given later. Its earlier creation time gives it away.
      if (CreationTime(p.th32ProcessID) < rootCreated) continue;
      family.insert(p.th32ProcessID);
      grew = true;
    }
  }
  return family;
}

struct TopData {
  std::set<DWORD> Pids;
  std::wstring Class;
  HWND Found = nullptr;
};

BOOL CALLBACK FindTop(HWND Wnd, LPARAM L) {
  auto* data = reinterpret_cast<TopData*>(L);
  DWORD pid = 0;
  GetWindowThreadProcessId(Wnd, &pid);
  // Hidden windows are passed over, so a form that exists but is not shown yet is not found, and
  // the callers' polling goes on.
  if (data->Pids.count(pid) && IsWindowVisible(Wnd) && ClassOf(Wnd) == data->Class) {
    data->Found = Wnd;
    return FALSE;
  }
  return TRUE;
}

// A visible top-level window of the class, shown by Root or a process it
// started.
HWND TopWindow(HANDLE Root, const std::wstring& Program, const wchar_t* Class) {
  // The family is worked out anew on each call, so a copy started since the last poll is included.
  TopData data{ProcessFamily(Root, Program), Class};
  EnumWindows(&FindTop, reinterpret_cast<LPARAM>(&data));
  return data.Found;
}

DWORD WindowProcess(HWND Wnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(Wnd, &pid);
  return pid;
}

// Ends the processes that Root started (Root itself is not touched).
void TerminateDescendants(HANDLE Root, const std::wstring& Program) {
  for (DWORD pid : ProcessFamily(Root, Program)) {
    if (pid == GetProcessId(Root)) continue;
    // SYNCHRONIZE is asked for as well, since the wait below needs it: TerminateProcess only
    // starts the ending and returns before the process is gone.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process) continue;
    TerminateProcess(process, 99);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
}

bool DescendantsRunning(HANDLE Root, const std::wstring& Program) {
  for (DWORD pid : ProcessFamily(Root, Program)) {
    if (pid == GetProcessId(Root)) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) continue;
    // An ended process can still be opened while someone holds a handle to it, so opening proves
    // nothing. A wait of zero milliseconds tells: WAIT_TIMEOUT means that it still runs.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    if (running) return true;
  }
  return false;
}

}  // namespace

// The order matters. Root is ended first so that it cannot start further copies, and its handle is
// closed last because ProcessFamily needs it to find the copies.
App::~App() {
  if (pi_.hProcess) {
    if (Running()) {
      TerminateProcess(pi_.hProcess, 99);
      WaitForSingleObject(pi_.hProcess, 5000);
    }
    TerminateDescendants(pi_.hProcess, program_);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
  }
}

// For "C:\a\b.exe" program_ becomes "b.exe" and the default folder "C:\a\". A Program without a
// backslash leaves the folder empty, and the new process then inherits this one's current folder.
// CreateProcessW may write into the command line, so it gets the local string's own buffer.
bool App::Start(const std::wstring& Program, const std::wstring& Arguments, const std::wstring& WorkingFolder) {
  std::wstring command = L"\"" + Program + L"\"";
  if (!Arguments.empty()) command += L" " + Arguments;
  program_ = Program.substr(Program.find_last_of(L'\\') + 1);
  std::wstring folder =
      WorkingFolder.empty() ? Program.substr(0, Program.find_last_of(L'\\') + 1) : WorkingFolder;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  return CreateProcessW(Program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi_) != 0;
}

bool App::Running() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT; }

// On a timeout the program is left running and Code untouched. Code receives the exit code of the
// process that Start made, not that of a copy which took over its work.
bool App::WaitExit(DWORD TimeoutMs, DWORD* Code) {
  if (!pi_.hProcess) return false;
  const DWORD start = GetTickCount();
  // The program has ended once it and every process it started have.
  while (Running() || DescendantsRunning(pi_.hProcess, program_)) {
    // The unsigned difference stays right when the tick counter wraps to 0 between the two
    // readings.
    if (GetTickCount() - start > TimeoutMs) return false;
    PumpOwnMessages();
    Sleep(20);
  }
  if (Code) GetExitCodeProcess(pi_.hProcess, Code);
  return true;
}

HWND App::MainWindow(DWORD TimeoutMs) {
  // The window is remembered until it is destroyed. The next call then searches again and may find
  // the window of a copy that has taken over.
  if (main_ && IsWindow(main_)) return main_;
  WaitFor([&] { return (main_ = TopWindow(pi_.hProcess, program_, L"UiForm")) != nullptr; }, TimeoutMs);
  return main_;
}

HWND App::Find(const std::wstring& Name) {
  HWND top = MainWindow();
  if (!top) return nullptr;
  FindData data{Name};
  EnumChildWindows(top, &FindChild, reinterpret_cast<LPARAM>(&data));
  return data.Found;
}

std::wstring App::Text(const std::wstring& Name) {
  HWND h = Find(Name);
  // A missing control gives a text such as "<btBack fehlt>", which keeps it apart from a control
  // whose text is empty.
  return h ? WindowText(h) : L"<" + Name + L" fehlt>";
}

bool App::Enabled(const std::wstring& Name) {
  HWND h = Find(Name);
  return h && IsWindowEnabled(h);
}

bool App::Visible(const std::wstring& Name) {
  HWND h = Find(Name);
  return h && IsWindowVisible(h);
}

bool App::Checked(const std::wstring& Name) {
  HWND h = Find(Name);
  return h && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

COLORREF App::Color(const std::wstring& Name) {
  HWND h = Find(Name);
  if (!h) return CLR_INVALID;
  const auto value = reinterpret_cast<UINT_PTR>(GetPropW(h, L"UiColor"));
  // The property holds the colour plus one, because GetPropW returns null for a missing property:
  // black, which is 0, is stored as 1 and comes back as 0, while a bare 0 means that no colour was
  // set.
  return value == 0 ? CLR_INVALID : static_cast<COLORREF>(value - 1);
}

std::wstring App::Caption() {
  HWND top = MainWindow();
  return top ? WindowText(top) : L"";
}

// False means that the control is missing, hidden or disabled, or that the click could not be
// sent. True means only that it was sent, even if TimeoutMs ran out before an answer.
bool App::Click(const std::wstring& Name, DWORD TimeoutMs) {
  HWND h = Find(Name);
  // A modal box disables the window: its controls cannot be clicked then.
  if (!h || !IsWindowVisible(h) || !IsWindowEnabled(h) || !IsWindowEnabled(GetAncestor(h, GA_ROOT))) return false;
  const ULONG_PTR id = g_nextClick++;
  // A plain SendMessage would block until the handler returns, and a handler that opens a modal
  // box returns only after the box is closed. Sending with a callback leaves this thread free to
  // notice the box, which is why the wait below also ends on a box or on the program's end.
  if (!SendMessageCallbackW(h, BM_CLICK, 0, 0, &ClickDone, id)) return false;
  WaitFor([&] { return g_answered.count(id) || CurrentBox() || !Running(); }, TimeoutMs);
  return true;
}

void App::CloseWindow() {
  // Posted, not sent, so the call does not hang when the program answers WM_CLOSE with a question.
  if (HWND top = MainWindow(2000)) PostMessageW(top, WM_CLOSE, 0, 0);
}

Box App::CurrentBox() {
  Box b;
  // #32770 is the system's window class for dialogs, which message boxes use too. Without one the
  // returned Box stays empty and tests as false.
  HWND box = TopWindow(pi_.hProcess, program_, L"#32770");
  if (!box) return b;
  b.Wnd = box;
  b.Title = WindowText(box);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const int id = GetDlgCtrlID(child);
    const std::wstring cls = ClassOf(child);
    const std::wstring text = WindowText(child);
    // Buttons are keyed by control id, the same id that Answer takes. The message is the longest
    // static text, because a box's icon is a Static control as well, with little or no text.
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      if (IsWindowVisible(child)) b.Buttons[id] = text;
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0 && text.size() > b.Message.size()) {
      b.Message = text;
    }
  }
  return b;
}

Box App::WaitBox(DWORD TimeoutMs) {
  Box b;
  // The lambda stores its latest reading in b, so after a timeout b is the empty Box of the last
  // attempt.
  WaitFor([&] { return static_cast<bool>(b = CurrentBox()); }, TimeoutMs);
  return b;
}

bool App::Answer(const Box& B, int Id, DWORD TimeoutMs) {
  HWND button = GetDlgItem(B.Wnd, Id);
  if (!button) return false;
  // Posted so that this call does not depend on the button's handler returning. The wait accepts a
  // hidden box as well as a destroyed one. False means that there is no such button or that the
  // box stayed.
  PostMessageW(button, BM_CLICK, 0, 0);
  return WaitFor([&] { return !IsWindow(B.Wnd) || !IsWindowVisible(B.Wnd); }, TimeoutMs);
}

namespace {

// The client object's name (Help false) or help text, read through the
// system's accessibility library (loaded from the system folder).
std::wstring AccessibleText(HWND Wnd, bool Help) {
  using FromWindowFn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
  // Runs once, on the first call, and the result, null included, is kept for later calls. COM is
  // initialised for the thread that makes this first call.
  static const FromWindowFn fromWindow = [] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE m = LoadLibraryExW(L"oleacc.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return m ? reinterpret_cast<FromWindowFn>(reinterpret_cast<void*>(GetProcAddress(m, "AccessibleObjectFromWindow")))
             : nullptr;
  }();
  if (!Wnd || !fromWindow) return L"<kein Objekt>";
  IAccessible* acc = nullptr;
  if (FAILED(fromWindow(Wnd, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible, reinterpret_cast<void**>(&acc))) ||
      !acc)
    return L"<kein Objekt>";
  // CHILDID_SELF asks about the object itself and not about one of its child elements.
  VARIANT self;
  VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  const HRESULT hr = Help ? acc->get_accHelp(self, &text) : acc->get_accName(self, &text);
  // A success code such as S_FALSE can come with no string, so the pointer is tested too. The
  // string belongs to the caller, hence SysFreeString below.
  std::wstring result = SUCCEEDED(hr) && text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  if (text) SysFreeString(text);
  acc->Release();
  return result;
}

}  // namespace

std::wstring App::AccessibleName(const std::wstring& Name) { return AccessibleText(Find(Name), false); }
std::wstring App::AccessibleHelp(const std::wstring& Name) { return AccessibleText(Find(Name), true); }

bool App::Key(WORD VirtualKey, bool Alt, bool Shift) {
  HWND top = MainWindow(2000);
  if (!top) return false;
  // The box the program shows, when there is one, takes the keys.
  HWND target = CurrentBox() ? CurrentBox().Wnd : top;
  // SendInput has no target window: keys go to whatever is in the foreground, so the target must
  // be there before they are sent.
  SetForegroundWindow(target);
  WaitFor([&] { return GetForegroundWindow() == target; }, 2000);
  std::vector<INPUT> keys;
  auto add = [&](WORD Vk, bool Up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = Vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(Vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = Up ? KEYEVENTF_KEYUP : 0;
    keys.push_back(in);
  };
  // Modifiers go down before the key and up after it in reverse order. Alt and Shift with a key
  // make six events: Alt, Shift and key down, then key, Shift and Alt up. One SendInput call keeps
  // other input from getting in between. Its result says that the events were queued, not that the
  // program has handled them.
  if (Alt) add(VK_MENU, false);
  if (Shift) add(VK_SHIFT, false);
  add(VirtualKey, false);
  add(VirtualKey, true);
  if (Shift) add(VK_SHIFT, true);
  if (Alt) add(VK_MENU, true);
  return SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)) == keys.size();
}

std::vector<std::wstring> App::TabWalk(int Count, bool Back) {
  std::vector<std::wstring> seen;
  for (int i = 0; i < Count; ++i) {
    // The focus is read before the key is sent, because the program moves it some time after
    // SendInput has returned; a change against this value shows that the Tab took effect. The list
    // gets one entry per press and ends early when a key cannot be sent.
    const HWND before = FocusWindow();
    if (!Key(VK_TAB, false, Back)) return seen;
    if (!WaitFor([&] { return FocusWindow() != before; }, 3000))
      seen.push_back(L"<stays>");
    else
      seen.push_back(FocusName());
  }
  return seen;
}

HWND App::FocusWindow() {
  HWND top = MainWindow(2000);
  if (!top) return nullptr;
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  // GetFocus would only tell about this thread's own windows, so the thread that owns the main
  // window is asked about instead.
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

std::wstring App::FocusName() {
  HWND focus = FocusWindow();
  return focus ? UiName(focus) : std::wstring();
}

bool App::WaitFocus(const std::wstring& Name, DWORD TimeoutMs) {
  return WaitFor(
      [&] {
        HWND focus = FocusWindow();
        return focus && UiName(focus) == Name && IsWindowVisible(focus) && IsWindowEnabled(focus);
      },
      TimeoutMs);
}

// WM_NULL does nothing, but its answer shows that the window's thread is handling messages again
// and not still busy in earlier work. A timeout is not reported.
void App::Sync() {
  if (HWND top = MainWindow(2000)) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(top, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
  }
}

// Pumping comes before the test so that a click's answer that has just arrived already counts. The
// condition is tested at least once, even with a timeout of 0, and is tried about every 15 ms plus
// its own running time.
bool App::WaitFor(const std::function<bool()>& Condition, DWORD TimeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    PumpOwnMessages();
    if (Condition()) return true;
    if (GetTickCount() - start > TimeoutMs) return false;
    Sleep(15);
  }
}

namespace {

// While it lives, this thread sees places and sizes in the screen's own
// pixels, as a per-monitor DPI-aware program does: a program that is not
// aware is shown the 96-DPI ones of a window at another DPI, which the
// screen's pixels do not match.
class ScreenPixels {
 public:
  // The function is looked up at run time because older Windows versions do not export it. There
  // the object does nothing.
  ScreenPixels() {
    using Fn = HANDLE(WINAPI*)(HANDLE);
    const auto set = reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
    if (set) {
      set_ = set;
      previous_ = set(reinterpret_cast<HANDLE>(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    }
  }
  ~ScreenPixels() {
    if (set_ && previous_) set_(previous_);
  }
  ScreenPixels(const ScreenPixels&) = delete;
  ScreenPixels& operator=(const ScreenPixels&) = delete;

 private:
  HANDLE(WINAPI* set_)(HANDLE) = nullptr;
  HANDLE previous_ = nullptr;
};

}  // namespace

bool App::Screenshot(const std::wstring& PngPath) {
  HWND top = MainWindow(2000);
  if (!top) return false;
  // Must exist before the window's rectangle is read and live until the copy is made, so that both
  // use the same pixels.
  const ScreenPixels screenPixels;
  SetForegroundWindow(top);
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Sync();
  Sleep(300);
  RECT r;
  GetWindowRect(top, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  // A negative height makes the first row in memory the top one, the order in which WritePng
  // expects rows.
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  // With 32 bits per pixel the rows need no padding, so pixel i stands at byte i * 4 throughout
  // the picture.
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  // Copied from the screen and not from the window, so anything lying over the window would be in
  // the picture. That is why it is brought to the front and redrawn first.
  BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
  const auto* px = static_cast<const unsigned char*>(bits);
  for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) {
    // The bitmap stores blue, green, red and an unused byte: 10, 20, 30, 0 becomes 30, 20, 10.
    rgb[i * 3] = px[i * 4 + 2];
    rgb[i * 3 + 1] = px[i * 4 + 1];
    rgb[i * 3 + 2] = px[i * 4];
  }
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return WritePng(PngPath, w, h, rgb.data());
}

namespace {

// TVITEMW as a 32-bit process lays it out: the tree of a 32-bit program
// reads the item that this (64-bit) driver writes into its memory.
struct TvItem32 {
  // Handles and pointers take 4 bytes here, so the ten fields make 40 bytes, against 56 for the
  // 64-bit TVITEMW. Order and widths must stay as they are.
  UINT mask;
  DWORD hItem;
  UINT state;
  UINT stateMask;
  DWORD pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  DWORD lParam;
};

bool IsWow64(HANDLE Process) {
  BOOL wow = FALSE;
  return IsWow64Process(Process, &wow) && wow;
}

}  // namespace

// The system does not carry the item of TVM_GETITEMW across processes: the tree reads the pointer
// as an address of its own. Item and text buffer are therefore placed in the tree's process, and
// the text is read back from there. A failure on the way gives an empty string.
std::wstring App::TreeItemText(HWND Tree, void* Item) {
  if (!Item) return {};
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_LIMITED_INFORMATION,
                               FALSE, WindowProcess(Tree));
  if (!process) return {};
  constexpr size_t kChars = 512;
  const bool narrow = sizeof(void*) == 8 && IsWow64(process);
  const size_t itemSize = narrow ? sizeof(TvItem32) : sizeof(TVITEMW);
  // One block holds both parts: the item first, then room for 512 characters directly behind it.
  const size_t size = itemSize + kChars * sizeof(wchar_t);
  auto* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  std::wstring text;
  if (remote) {
    char* remoteText = remote + itemSize;
    if (narrow) {
      TvItem32 item{};
      item.mask = TVIF_TEXT | TVIF_HANDLE;
      // Handles and addresses of a 32-bit process fit into 32 bits, so these casts lose nothing.
      item.hItem = static_cast<DWORD>(reinterpret_cast<uintptr_t>(Item));
      item.pszText = static_cast<DWORD>(reinterpret_cast<uintptr_t>(remoteText));
      item.cchTextMax = kChars;
      WriteProcessMemory(process, remote, &item, sizeof(item), nullptr);
    } else {
      TVITEMW item{};
      item.mask = TVIF_TEXT | TVIF_HANDLE;
      item.hItem = static_cast<HTREEITEM>(Item);
      item.pszText = reinterpret_cast<wchar_t*>(remoteText);
      item.cchTextMax = kChars;
      WriteProcessMemory(process, remote, &item, sizeof(item), nullptr);
    }
    if (SendMessageW(Tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote))) {
      // The extra zero at the end terminates the string even if all 512 characters come back
      // filled.
      std::vector<wchar_t> buffer(kChars + 1, L'\0');
      ReadProcessMemory(process, remoteText, buffer.data(), kChars * sizeof(wchar_t), nullptr);
      text = buffer.data();
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  }
  CloseHandle(process);
  return text;
}

std::wstring App::SelectedTreeItem(HWND Tree) {
  // With nothing selected the handle is null, and TreeItemText gives an empty string.
  return TreeItemText(Tree, reinterpret_cast<void*>(SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

bool App::SelectTreeChild(HWND Tree, const std::wstring& Name) {
  auto selected = reinterpret_cast<HTREEITEM>(SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!selected) return false;
  // Expanded first, because a tree may add an item's children only when it is opened. The child
  // found becomes the selection, so successive calls with "A" and "B" walk down to B below A. Only
  // direct children are compared, without regard to case.
  SendMessageW(Tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(selected));
  for (auto child = reinterpret_cast<HTREEITEM>(
           SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(selected)));
       child; child = reinterpret_cast<HTREEITEM>(
                  SendMessageW(Tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(child)))) {
    if (_wcsicmp(TreeItemText(Tree, child).c_str(), Name.c_str()) == 0) {
      SendMessageW(Tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(child));
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------

std::wstring ModuleFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p = path;
  // The trailing backslash is kept, so a file name can be appended directly.
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::wstring Env(const wchar_t* Name) {
  wchar_t buffer[32768] = {};
  const DWORD n = GetEnvironmentVariableW(Name, buffer, 32768);
  // A variable that is unset and one that is empty both give an empty string.
  return n ? std::wstring(buffer, n) : std::wstring();
}

bool HasDisplay() { return !Env(L"DISPLAY").empty(); }

// Returns the exit code of the started process, or -1 when it cannot be started or when it or its
// copies outlast TimeoutMs. The one time limit covers both waits, as start is taken before the
// first.
int RunProgram(const std::wstring& CommandLine, DWORD TimeoutMs) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  std::wstring command = CommandLine;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  const std::wstring program = ProgramName(pi.hProcess);
  DWORD code = static_cast<DWORD>(-1);
  const DWORD start = GetTickCount();
  // After a timeout code keeps its -1; the 99 goes only to the terminated process.
  if (WaitForSingleObject(pi.hProcess, TimeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  else TerminateProcess(pi.hProcess, 99);
  // The run is over when the processes it started have ended too.
  while (DescendantsRunning(pi.hProcess, program)) {
    if (GetTickCount() - start > TimeoutMs) {
      TerminateDescendants(pi.hProcess, program);
      code = static_cast<DWORD>(-1);
      break;
    }
    Sleep(20);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

namespace {

void PutU32(std::vector<unsigned char>& Out, uint32_t V) {
  // PNG wants the highest byte first: 600, which is 0x258, is written as 00 00 02 58.
  for (int shift = 24; shift >= 0; shift -= 8) Out.push_back(static_cast<unsigned char>(V >> shift));
}

void Chunk(std::vector<unsigned char>& Out, const char* Type, const std::vector<unsigned char>& Data) {
  PutU32(Out, static_cast<uint32_t>(Data.size()));
  // The checksum covers type and data but not the length, so its start is noted after the length
  // is written. An empty chunk such as IEND still gets one over its four letters.
  const size_t start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Data.begin(), Data.end());
  PutU32(Out, static_cast<uint32_t>(crc32(0, Out.data() + start, static_cast<uInt>(Out.size() - start))));
}

}  // namespace

bool WritePng(const std::wstring& Path, int Width, int Height, const unsigned char* Rgb) {
  std::vector<unsigned char> raw;
  // Each row takes one filter byte and three bytes per pixel: 2 x 2 pixels make 2 * (2 * 3 + 1) =
  // 14 bytes.
  raw.reserve(static_cast<size_t>(Height) * (Width * 3 + 1));
  for (int y = 0; y < Height; ++y) {
    raw.push_back(0);  // no filter
    raw.insert(raw.end(), Rgb + static_cast<size_t>(y) * Width * 3, Rgb + static_cast<size_t>(y + 1) * Width * 3);
  }
  // Goes into compress2 as the room available and comes out as the bytes used, hence the resize
  // afterwards.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  packed.resize(packedSize);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutU32(header, static_cast<uint32_t>(Width));
  PutU32(header, static_cast<uint32_t>(Height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", {});

  FILE* f = _wfopen(Path.c_str(), L"wb");
  if (!f) return false;
  const bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts too, since buffered bytes may reach the disk only then.
  return fclose(f) == 0 && ok;
}

}  // namespace gui
