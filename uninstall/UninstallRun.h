// The undo replay: reads uninstall.dat and takes the add-on out again.
//
// RunUninstall knows nothing of windows. Everything it shows and asks goes
// through an TUninstallView, which the uninstaller's window implements:
//
//   during the run   SetStepLabel, SetStepText, then per script line
//                    SetProgress and ProcessMessages (in this order)
//   missing script   AskContinueWithoutScript; on anything but Yes:
//                    MarkRunEnded, CloseMainWindow, then the final step
//   records done     MarkRunEnded (after the folders have been removed)
//   final step       SetProgress(0), MarkRunEnded when the run ended by an
//                    error (the other ways out have called it already),
//                    EnableCloseButton, DisableCancel, ShowResult
//
// A line's round of messages comes before its action. The deletions of
// files go to a few threads (record/DeletionPool.win.h): one may still be
// under way at the rounds of the lines after it; each is taken up, in the
// records' order, before any other kind of record is carried out.
//
// MarkRunEnded is where the window sets its CurrentPage to 0. Every run ends
// with exactly one ShowResult call. An error raised while the run works (the
// script exists but cannot be read) is passed on after the final step; it is
// an AppError carrying the German message for the program's error box.
//
// The view must stay usable until RunUninstall returns. ProcessMessages lets
// the user click while the run works: a close asked for then should be
// carried out after RunUninstall has returned, and a click that would start
// another run is ignored by RunUninstall itself (see UninstallRunning).
#pragma once

#include <functional>

#include "ProgressPageView.h"
#include "program/RunOutcome.h"
#include "record/ReplayRoots.h"
#include "text/Text.h"
#include "record/ScriptReplay.h"
#include "record/UninstallScript.h"

namespace uninstall {

// The step field, the progress bar and the message pump, and besides:
class TUninstallView : public ProgressPageView {
 public:
  // An error-type message box with the buttons "&Ja" and "&Nein" showing
  // Question as it stands; true only for Yes.
  virtual bool AskContinueWithoutScript(const Text& Question) = 0;
  // The run is over: CurrentPage := 0.
  virtual void MarkRunEnded() = 0;
  // Closes the main window, which ends the program.
  virtual void CloseMainWindow() = 0;
  // Enables the forward button with Caption ("&Schließen").
  virtual void EnableCloseButton(const Text& Caption) = 0;
  virtual void DisableCancel() = 0;
  // The result line in bold: green (0,128,0) on success, red (255,0,0) on
  // failure.
  virtual void ShowResult(bool Success, const Text& Line) = 0;
  // A warning box with an OK button: the script does not match its digest
  // (before the records), or records were refused (after the result line).
  virtual void ShowWarning(const Text& Message) = 0;
};

// The end page's note on files that were in use and go at the next start
// of Windows.
Text RestartNote(size_t Files);

// What a run may touch, and where the script's digest is kept.
struct UninstallScope {
  OwnedRoots Roots;
  // The key of the uninstall entry holding the digest and the game folder's
  // final path; empty text: neither is compared. Its records (values and
  // key) and the "RenDel;" of the uninstaller are carried out last, and only
  // when everything else took effect: while anything is left, the entry and
  // the uninstaller stay, so that the removal can be repeated.
  Text DigestKey;
  // A script that does not match its digest (or has none), or a game folder
  // that no longer leads where it led at installation, stops every record
  // (an elevated run); otherwise a warning names it and only the records
  // inside the roots are carried out.
  bool StopWhenUntrusted = false;
};

// The scope of the installation whose uninstall folder is UninstallFolder:
// the game folder holding it, the start-menu group of the add-on, the
// product key, the uninstall entry and the vendor key; untrusted scripts
// stop the run when this process runs elevated.
UninstallScope InstalledScope(const Text& UninstallFolder);

// True when this process runs with an elevated (administrator) token.
bool ProcessIsElevated();

namespace Uninstaller {
// The uninstaller's own copy of the product's full title.
extern const Text ProductFullTitle;
}  // namespace Uninstaller

// Replays the script at ScriptFolder + ScriptName (nothing put between
// them), the file records last-first (see ReplayScriptLines). A file,
// folder or registry operation that fails does not stop the run, but the run
// then ends as a failure: its result line names what is left, and
// uninstall.dat is written anew with its header lines and just the records
// still to do (with a fresh digest in the uninstall entry, which stays),
// so that a later run takes up the rest. A file held by another program
// that the user leaves to the next start of Windows is no failure. Returns
// at once, doing nothing, while another run is under way (as when a click
// during ProcessMessages asks for one). Records outside Scope.Roots are not
// carried out; the run lists them at the end through ShowWarning.
//
// Returns how the run ended: Completed when every record took effect (or
// the user went on without a script), Declined when the user chose not to go
// on without a script or another run was under way (nothing changed),
// Failed otherwise. An error that it passes on leaves it Failed too.
RunOutcome RunUninstall(const Text& ScriptFolder, const Text& ScriptName, TUninstallView& View,
                        const UninstallScope& Scope);
// As above with InstalledScope(ScriptFolder).
RunOutcome RunUninstall(const Text& ScriptFolder, const Text& ScriptName, TUninstallView& View);

// True while RunUninstall works; the window may use it to keep the user on
// the progress page.
bool UninstallRunning();

// Tests of a replay that dies: Switch is asked after every record that was
// carried out (with its line), after the new digest of a rewritten
// uninstall.dat is stored (with "ScriptDigestNext") and after the file is
// written (with "uninstall.dat"). When it says true, RunUninstall throws
// KilledForTests at once, leaving everything as a killed process would.
// Between writing the record of another add-on that a file is handed up to
// and moving the file, it is asked with kHandedUpStep and the file's path.
struct KilledForTests {};
inline constexpr char16_t kHandedUpStep[] = u"Weitergegeben;";
void SetKillSwitchForTests(std::function<bool(const Text& Step)> Switch);

}  // namespace uninstall
