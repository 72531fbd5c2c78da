#include "Application.h"

#include "text/PathText.h"

#include <commctrl.h>
#include <ole2.h>

#include "text/AppError.h"
#include "system/DebugLog.h"
#include "Form.h"
#include "MessageBoxes.h"
#include "system/RunLog.h"
#include "TextViews.h"
#include "WindowClasses.h"
#include "text/Text.win.h"

namespace ui {

namespace {

Form* g_mainForm = nullptr;
// Nothing here sets it back to false, so a loop started after termination ends at once.
bool g_terminated = false;

// Keys go to the dialog navigation of the form they were typed in (tab,
// arrow keys between radio buttons, default buttons).
bool PreTranslate(MSG& M) {
  HWND root = M.hwnd ? GetAncestor(M.hwnd, GA_ROOT) : nullptr;
  Component* c = detail::FromHandle(root);
  if (c && c->GetKind() == Kind::Form && M.message >= WM_KEYFIRST && M.message <= WM_KEYLAST) {
    if (M.message == WM_KEYDOWN && static_cast<Form*>(c)->HandleDialogKey(M.wParam)) return true;
    return IsDialogMessageW(root, &M) != 0;
  }
  return false;
}

}  // namespace

void InitializeApplication() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  OleInitialize(nullptr);
  detail::LoadRichEditLibrary();
  detail::RegisterClasses();
  // A title set earlier wins. Otherwise C:\Apps\Tool.exe gives "Tool".
  if (ApplicationTitle().empty()) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    SetApplicationTitle(WithoutExtension(LastSegment(FromW(path))));
  }
}

Form* MainForm() { return g_mainForm; }

void detail::ForgetMainForm(const Form& Destroyed) {
  // Other forms may be destroyed while the main form lives on, so only a match clears the pointer.
  if (g_mainForm == &Destroyed) g_mainForm = nullptr;
}

void Terminate() {
  if (!g_terminated) {
    g_terminated = true;
    PostQuitMessage(0);
  }
}

bool Terminated() { return g_terminated; }

int RunApplication(Form& Main) {
  g_mainForm = &Main;
  Main.Show();
  MSG m;
  while (!g_terminated) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop.
    if (got <= 0) break;
    if (PreTranslate(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  g_terminated = true;
  return 0;
}

void ProcessMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // PM_REMOVE has taken WM_QUIT off the queue, so the outer loop would never see it; the flag
      // passes the news on.
      g_terminated = true;
      break;
    }
    if (PreTranslate(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

void ProcessMessagesNowAndThen(unsigned MinGapMs) {
  static ULONGLONG lastLook = 0;
  const ULONGLONG now = GetTickCount64();
  if (lastLook != 0 && now - lastLook < MinGapMs) return;
  // Set before pumping, so handlers that call back in here are held off too. With a gap of 100, a
  // look at 5000 makes a call at 5060 return and one at 5100 pump.
  lastLook = now;
  ProcessMessages();
}

Text ExceptionText(const std::exception& E) {
  if (auto* app = dynamic_cast<const AppError*>(&E)) return app->Message();
  return TextFromUtf8(E.what());
}

void RunSafely(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& e) {
    const Text message = ExceptionText(e);
    DebugLog(3, 0, Fmt(u"Fehler: %s", message));
    MessageDlg(message, DlgType::Error, DlgButtons::Ok);
  } catch (...) {
    // Whatever else a handler lets through must not end the program either.
    const Text message = u"Ein unerwarteter Fehler ist aufgetreten.";
    DebugLog(3, 0, Fmt(u"Fehler: %s", message));
    MessageDlg(message, DlgType::Error, DlgButtons::Ok);
  }
}

namespace {

int EndAfterEscapedError(const Text& Program, const Text& What) {
  const ExitCode code = EscapedErrorCode();
  const Text outcome = code == ExitCode::CouldNotStart
                           ? Text(u"Es wurde nichts ver\u00E4ndert.")
                           : Text(u"Die begonnenen \u00C4nderungen wurden r\u00FCckg\u00E4ngig gemacht, soweit sie "
                                  u"aufgezeichnet waren.");
  const Text message = Program + u" wurde wegen eines Fehlers beendet:\n" + What + u"\n\n" + outcome;
  try {
    DebugLog(3, 0, Fmt(u"Fehler: %s", message));
    MessageDlg(message, DlgType::Error, DlgButtons::Ok);
  } catch (...) {
    // Not even a box: the exit code still says it.
  }
  try {
    return FinishRun(code);
  } catch (...) {
    // If finishing the run throws as well, the bare code is still returned.
    return static_cast<int>(code);
  }
}

}  // namespace

int RunProgramGuarded(const Text& Program, const std::function<int()>& Body) {
  try {
    return Body();
  } catch (const std::exception& e) {
    Text what;
    // Building the text can itself throw, for instance when memory is short, and that would escape
    // from this handler.
    try {
      what = ExceptionText(e);
    } catch (...) {
      what = u"Zu wenig Arbeitsspeicher.";
    }
    return EndAfterEscapedError(Program, what);
  } catch (...) {
    return EndAfterEscapedError(Program, u"Ein unerwarteter Fehler ist aufgetreten.");
  }
}

// SetCursor returns the cursor it replaces, so nested objects restore theirs in reverse order.
HourglassCursor::HourglassCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
HourglassCursor::~HourglassCursor() { SetCursor(previous_); }

}  // namespace ui
