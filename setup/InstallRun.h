// The installation run: extracts the add-on's data file into the game's
// folder, installs and registers the uninstaller, creates the manual's
// shortcut, writes the product key and saves uninstall.dat.
//
// The run talks to the setup window only through TInstallView, so that it can
// be driven against the real file system and registry without a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ProductSettings.h"
#include "program/RunOutcome.h"
#include "ProgressPageView.h"
#include "text/Text.h"
#include "text/TextStore.h"

class UninstallScript;

namespace setup {

// What the run reads when it starts, as the preparation (InstallPreparation.h)
// makes it from the wizard's fields or the unattended run's switches: the
// folders and the product settings of this build (MakeProductSettings).
struct TInstallJob {
  Text Destination;           // LeDestination: the game's folder, ends with a backslash
  Text SourceFolder;          // leSource: the folder that holds the data file
  Text SetupProgramPath;      // full path of the running setup program
  Text SetupFolder;           // its folder, ends with a backslash

  TProductSettings Product;

  // Threads that extract the archive's entries side by side; 0: as
  // ExtractionWorkerCount decides (sized by the work and the cores the
  // process may use, unless the environment forces a number).
  unsigned ExtractionWorkers = 0;

  // The user chose to put this version in place of a newer one in the same
  // game folder: the run takes over the newer version's record as an update
  // takes over an older one's.
  bool ReplacesNewer = false;

  Text DataFilePath() const;     // SourceFolder (backslash ensured) + Product.DataFileName
  Text UninstallFolder() const;  // Destination + Product.UninstallFolderName
};

// The progress page as the run sees it: leFortschritt (the step field),
// pgFortschritt and the message pump, and besides:
class TInstallView : public ProgressPageView {
 public:
  // laSetupRslt in bold with the colour given as 0x00BBGGRR.
  virtual void SetResultLine(const Text& Line, uint32_t Colour) = 0;
  virtual void SetForwardButton(bool Enabled, const Text& Caption) = 0;
  virtual void SetCancelEnabled(bool Enabled) = 0;
  // An error box with one OK button.
  virtual void ShowErrorMessage(const Text& Message) = 0;
  // Set by the cancel button once the user has confirmed.
  virtual bool CancelRequested() = 0;
  // Called before the run begins and after it has ended (before the result
  // is shown): the window keeps the user from leaving the progress page or
  // starting a second run in between.
  virtual void RunStateChanged(bool Running) = 0;
};

constexpr uint32_t ResultColourSuccess = 0x008000;  // RGB(0, 128, 0)
constexpr uint32_t ResultColourFailure = 0x0000FF;  // RGB(255, 0, 0)

// The run, and how it ended: Completed, CancelledUndone when the view asked
// to cancel, Failed after any other ending (the data file missing among
// them: nothing changes then).
//
// Nothing of the user's is lost and nothing of a failed run stays: a file
// that an entry replaces is first saved in the uninstall folder ("Move;"
// record); every record reaches a write-ahead journal before its change; a
// run that finds an earlier uninstall.dat of this add-on continues that
// record; and a run that fails or is cancelled takes back everything it did
// with the undo replay, then says so in an error box (or, when some change
// could not be taken back, names it and keeps the journal for the next
// start). A file of an earlier installation that an entry replaces moves
// aside first and comes back when the run is taken back. A destination that
// spells the earlier installation's folder differently is used as that
// installation recorded it. uninstall.dat is written only when the run is
// complete. An error raised on the way passes
// on to the caller, after the undo and with the failure shown, as an
// AppError whose message says that the changes were taken back.
// A call made while a run is under way (a second click on the forward button
// while messages are processed) returns at once, changes nothing and has no
// outcome.
//
// A left journal of a killed run is no business of the run: the program's
// start takes it back (RecoverInterruptedInstallation) before any run may
// begin.
std::optional<RunOutcome> RunInstallation(const TInstallJob& Job, TInstallView& View);

// What a run that may not begin shows, as the run itself would show it: the
// first step, Message in an error box and the failure line.
void ShowRunRefused(TInstallView& View, const Text& Message);

// What the start found of a run that was killed before it could finish.
struct Recovery {
  enum class Outcome {
    Nothing,    // no journal
    TakenBack,  // the run's changes were taken back
    Incomplete, // some of the run's changes could not be taken back; the
                // journal stays for the next start, Message names them
    Finished,   // the journal of a run that had finished (its uninstall.dat
                // and digest in place) was discarded; nothing was taken back
    Refused,    // a journal that no run of this setup wrote (or one changed
                // since) was set aside and not obeyed
  };
  Outcome Kind = Outcome::Nothing;
  // German, for a box: why a journal was refused, the changes that could
  // not be taken back, or the records of a sealed journal that lay outside
  // the add-on's folders and keys (they were passed over); empty otherwise.
  Text Message;
};

// Takes back a run that was killed before it could finish, from the journal
// it left. Only a journal whose every line carries the seal of the run that
// wrote it is obeyed (ScriptJournal.h), and of its records only those inside
// the roots of that run's uninstall folder (ReplayRoots.h), judged as the
// uninstaller judges them.
Recovery RecoverInterruptedInstallation(const Text& UninstallFolderName);

// A destination folder as the run may use it: Folder is the normalised
// folder (drive, segments, one closing backslash) when Problem is empty;
// Problem says in German why the folder cannot be used.
struct DestinationCheck {
  Text Folder;
  Text Problem;
  bool Ok() const { return Problem.empty(); }
};

// Normalises and checks a destination from outside (the game store's entry,
// /DIR, the folder dialog): environment variables are expanded, "/" becomes
// "\", "." and ".." segments and empty ones go, and so do the dots and
// blanks that end a segment (Windows itself drops them). The result must be
// a plain absolute path by the rules the uninstaller holds every record to
// (JudgePathText: no device names, no stream colons, no reserved characters)
// and read by the system as it stands; otherwise the folder is refused.
DestinationCheck CheckDestination(const Text& Raw);

// True while RunInstallation is under way.
bool InstallationRunning();

// The files a run knows in its destination, each name once (upper-cased,
// as the file system compares names): the names the entry loop has used,
// the entries' files, and the sizes of the files it put in place. An add-on
// of many files holds as many names, so one table serves them all, and the
// names lie in a TextStore. A name is found by its whole text, never by a
// hash alone: a wrong "used" or "placed" would lose a file.
class RunFileNames {
 public:
  static constexpr uint8_t kUsed = 1;         // the run puts or saves a file there
  static constexpr uint8_t kEntryTarget = 2;  // an entry's file goes there
  // Adds Marks to those of Path; returns the marks Path had before.
  uint8_t Mark(const Text& Path, uint8_t Marks);
  uint8_t MarksOf(const Text& Path) const;
  // The run has put a file of Size bytes at Path.
  void SetPlaced(const Text& Path, uint64_t Size);
  // The size of the file the run put at Path; none when it put none there.
  std::optional<uint64_t> PlacedSize(const Text& Path) const;
  // Room for Count names, made at once.
  void Reserve(size_t Count);

 private:
  struct Known {
    uint64_t Size = 0;
    uint8_t Marks = 0;
    bool Placed = false;
  };
  Known& At(const Text& Path);
  const Known* Find(const Text& Path) const;

  TextStore store_{true};  // names in entry order share their folders
  TextIndex index_;
  std::vector<Known> known_;  // by the names' numbers in index_
};

// The uninstaller step: copies uninstall.exe from the setup's folder into the
// uninstall folder and registers it with Windows. False when the copy failed;
// Failure (when given) then receives the reason. The size estimate of the
// registration takes the sizes of the files Placed knows instead of asking
// the disk again.
// With KeptEarlier, the uninstaller of an earlier installation whose record
// the script continues moves aside instead of being deleted, and the "Move;"
// record that puts it back is appended to KeptEarlier (for the undo only).
bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View,
                        Text* Failure = nullptr, const RunFileNames& Placed = {},
                        std::vector<Text>* KeptEarlier = nullptr);

// The shortcut step: the start-menu group folder and the manual's shortcut.
bool InstallShortcuts(const TInstallJob& Job, UninstallScript& Script, TInstallView& View);

// Key of the Windows uninstall entry, ending with a backslash.
Text UninstallEntryKey(const Text& UninstallFolderName);

}  // namespace setup
