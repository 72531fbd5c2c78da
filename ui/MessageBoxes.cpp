// The system box with its button texts set by us, so the German captions
// show on any system language.
#include "MessageBoxes.h"
#include "WindowClasses.h"

#include "system/BusyFile.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "Application.h"
#include "Form.h"
#include "system/RunLog.h"
#include "text/Text.win.h"

namespace ui {

namespace {

Text g_appTitle;
bool g_suppressed = false;

// The hook waiting for the next box of this thread, or null. BoxHook clears it when the box is
// activated, ShowBox when that did not happen.
thread_local HHOOK t_hook = nullptr;

// Called when a window of this thread is about to be activated. The box's buttons exist by then,
// so they can be renamed and the box moved before the user answers.
LRESULT CALLBACK BoxHook(int Code, WPARAM W, LPARAM L) {
  if (Code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(W);
    wchar_t cls[16] = {};
    GetClassNameW(box, cls, 16);
    // The system's class for dialogs; activating a window of another class leaves the hook
    // waiting.
    if (std::wstring(cls) == L"#32770") {
      for (int id : {IDOK, IDCANCEL, IDYES, IDNO, IDRETRY}) {
        if (HWND b = GetDlgItem(box, id)) SetWindowTextW(b, ::W(ButtonCaption(id)));
      }
      RECT r;
      GetWindowRect(box, &r);
      // A box 400 wide on a screen of 1920 goes to 760; one larger than the screen starts at 0, so
      // its top left corner stays visible.
      const int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
      const int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
      SetWindowPos(box, nullptr, std::max(0, x), std::max(0, y), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      HHOOK hook = t_hook;
      // Cleared before unhooking, so that ShowBox does not remove the same hook again.
      t_hook = nullptr;
      UnhookWindowsHookEx(hook);
      return CallNextHookEx(nullptr, Code, W, L);
    }
  }
  return CallNextHookEx(t_hook, Code, W, L);
}

// The mask drops the icon bits: MB_YESNO | MB_ICONWARNING gives IDYES.
int DefaultAnswer(UINT Flags) {
  switch (Flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

// Both MessageDlg and ShowMessage end here, so logging, suppression and focus handling apply to
// either.
int ShowBox(const Text& Message, const Text& Title, UINT Flags) {
  if (g_suppressed) {
    const int answer = DefaultAnswer(Flags);
    LogStep(Fmt(u"Meldung (%s, unterdrückt): %s -> %s", Title, Message, ButtonCaption(answer)));
    return answer;
  }
  LogStep(Fmt(u"Meldung (%s): %s", Title, Message));
  HWND owner = GetActiveWindow();
  Form* mainForm = MainForm();
  if (!owner && mainForm && mainForm->Handle() && IsWindowVisible(mainForm->Handle())) owner = mainForm->Handle();
  // Without an owner nothing would be disabled behind the box; this flag disables the thread's
  // top-level windows instead.
  if (!owner) Flags |= MB_TASKMODAL;
  if (t_hook) UnhookWindowsHookEx(t_hook);
  t_hook = SetWindowsHookExW(WH_CBT, &BoxHook, nullptr, GetCurrentThreadId());
  // The box takes the focus away (its owner is disabled while it shows):
  // it goes back to the control that had it, as a dialog would do.
  HWND focus = GetFocus();
  const int result = MessageBoxW(owner, W(Message), W(Title), Flags);
  // Still set only when no dialog was activated, for instance because the box could not be made.
  if (t_hook) {
    UnhookWindowsHookEx(t_hook);
    t_hook = nullptr;
  }
  // Messages are handled while the box shows, so the control may have been destroyed, hidden or
  // disabled since; its window must also be the active one again.
  if (focus && IsWindow(focus) && IsWindowVisible(focus) && IsWindowEnabled(focus) &&
      GetActiveWindow() == GetAncestor(focus, GA_ROOT))
    SetFocus(focus);
  // The owner can be a window that is no Form, so the kind is checked before the cast.
  if (Component* root = owner ? detail::FromHandle(owner) : nullptr)
    if (root->GetKind() == Kind::Form) static_cast<Form*>(root)->KeepFocus();
  LogStep(u"Antwort: " + ButtonCaption(result));
  return result;
}

}  // namespace

Text DlgTitle(DlgType Type) {
  switch (Type) {
    case DlgType::Warning:
      return u"Warnung";
    case DlgType::Error:
      return u"Fehler";
    case DlgType::Information:
      return u"Information";
    case DlgType::Confirmation:
      return u"Bestätigen";
  }
  return {};
}

// The ampersand marks the access key and appears in the log too. An unknown id, such as the 0 that
// MessageBoxW returns on failure, gives an empty text.
Text ButtonCaption(int Id) {
  switch (Id) {
    case IDOK:
      return u"OK";
    case IDCANCEL:
      return u"&Abbrechen";
    case IDYES:
      return u"&Ja";
    case IDNO:
      return u"&Nein";
    case IDRETRY:
      return u"&Wiederholen";
    default:
      return {};
  }
}

int MessageDlg(const Text& Message, DlgType Type, DlgButtons Buttons) {
  UINT flags = 0;
  switch (Type) {
    case DlgType::Warning:
      flags |= MB_ICONWARNING;
      break;
    case DlgType::Error:
      flags |= MB_ICONERROR;
      break;
    case DlgType::Information:
      flags |= MB_ICONINFORMATION;
      break;
    case DlgType::Confirmation:
      flags |= MB_ICONQUESTION;
      break;
  }
  switch (Buttons) {
    case DlgButtons::Ok:
      flags |= MB_OK;
      break;
    case DlgButtons::OkCancel:
      flags |= MB_OKCANCEL;
      break;
    case DlgButtons::YesNo:
      flags |= MB_YESNO;
      break;
    case DlgButtons::YesNoCancel:
      flags |= MB_YESNOCANCEL;
      break;
    case DlgButtons::RetryCancel:
      flags |= MB_RETRYCANCEL;
      break;
  }
  // Icon and buttons occupy separate bits: Warning with RetryCancel becomes MB_ICONWARNING |
  // MB_RETRYCANCEL under the title "Warnung".
  return ShowBox(Message, DlgTitle(Type), flags);
}

bool AskRetryBusyFile(const Text& Path, const Text& Holders, const Text& WhatCancelDoes) {
  if (MessageBoxesSuppressed()) {
    // The default answer would be Retry each time and could keep the caller asking forever, so
    // this decision replaces it. It is made on the first call and kept for later ones.
    static const BusyFileDecision wait = WaitForBusyFile();
    return wait(Path, Holders);
  }
  return MessageDlg(BusyFileQuestion(Path, Holders, WhatCancelDoes), DlgType::Warning, DlgButtons::RetryCancel) ==
         IDRETRY;
}

void ShowMessage(const Text& Message) { ShowBox(Message, ApplicationTitle(), MB_OK); }

void SuppressMessageBoxes(bool Suppress) { g_suppressed = Suppress; }
bool MessageBoxesSuppressed() { return g_suppressed; }

void SetApplicationTitle(const Text& Title) { g_appTitle = Title; }
const Text& ApplicationTitle() { return g_appTitle; }

}  // namespace ui
