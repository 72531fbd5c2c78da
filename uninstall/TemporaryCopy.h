// How the uninstaller leaves nothing of itself in the game folder.
//
// A running program cannot delete its own file. So the installed uninstaller
// copies itself into a private temporary folder, starts the copy with its own
// arguments and waits, without a window, for the copy's result, which becomes
// its exit code. The copy shows the window and replays the script. When it
// has its result it reports it, waits for the installed uninstaller to end
// and then, after a successful run, removes it, the script and the uninstall
// folder. The copy itself goes at the next restart of the system, the one
// removal that the system allows a running program to arrange.
//
// The uninstall folder may be writable by every user (a game library on a
// second drive), so nothing there is taken by its name alone: the copy is
// written from the file of the running program, opened so that nobody can
// change, rename or delete it, and only once the system has found it to be
// the file that this process was started from (OpenImageFile); the copy's
// folder has an unpredictable name; and the copy removes the installed files
// and folders through the replay's judge (InstalledRemnants), so that a
// folder swapped for a link leads nowhere.
//
// The link between the two is a pair of handles that the installed program
// hands down: its own process (the copy checks that it is the process that
// started it, runs the uninstaller that the add-on's uninstall entry names,
// and waits for it) and the writing end of a pipe for the result. The copy
// takes the folder it works on from the uninstall entry, never from its
// command line.
#pragma once

#include <optional>
#include <vector>

#include "record/MovedGame.win.h"
#include "record/ReplayRoots.win.h"
#include "record/UninstallScript.h"
#include "text/CommandLine.h"
#include "text/Text.h"
#include "system/WinHandle.h"

namespace uninstall {

// In the installed uninstaller: hands the run over to a temporary copy when
// this program is the one that the add-on's uninstall entry names (any other
// copy of the program works in place, as before). The copy's exit code;
// empty when the copy could not be made or started, and the program then
// works in place. Refusal receives a German sentence for the log when the
// file at the program's path is no longer the program that runs (someone
// put another file there since it started), or cannot be held: nothing is
// copied or started then.
std::optional<int> HandOverToTemporaryCopy(TextView Arguments, Text& Refusal);

// The file Path opened for reading, when it is the file of the image that
// the system mapped at ImageBase (a program or library of this process):
// the system compares the files behind the two mappings, not their names.
// While the result is open nobody can write, rename or delete the file.
// An empty owner otherwise, with the system's reason in the last error
// (ERROR_FILE_INVALID: the file there is another one).
win::UniqueHandle OpenImageFile(const void* ImageBase, const Text& Path);

// In the temporary copy: the installed uninstaller that started it.
class InstalledOriginal {
 public:
  InstalledOriginal() = default;
  InstalledOriginal(const InstalledOriginal&) = delete;
  InstalledOriginal& operator=(const InstalledOriginal&) = delete;

  // Takes over the handles of the /TEMPCOPY value. False, with a German
  // message in Error, when they are not the ones an installed uninstaller
  // passes down.
  bool Accept(const Text& HandOver, Text& Error);
  bool Active() const { return process_.Valid(); }
  // The installed uninstaller's folder, with a trailing backslash.
  const Text& Folder() const { return folder_; }

  // Ends the hand-over with the run's result: reports it, waits for the
  // installed uninstaller to end and, after a successful run, removes its
  // file, the script and the uninstall folder, then the folders that the
  // script recorded and that are empty by now (InstalledRemnants). Last it
  // arranges the removal of this copy and its folder. Returns Result.
  int Finish(int Result);

 private:
  win::UniqueHandle process_;  // the installed uninstaller (SYNCHRONIZE)
  win::UniqueHandle result_;   // the pipe's writing end
  Text program_;               // the installed uninstaller's file
  Text folder_;
  Text gameFinal_;  // the game folder's final path at installation
  // The game folder as the script names it and where the store moved it;
  // both empty when it has not moved.
  Text movedFrom_, movedTo_;
};

// What the temporary copy removes of the installation once the run has
// succeeded: the script, the installed uninstaller, the uninstall folder,
// then the script's folders and keys once more. Every path goes through the
// replay's judge (RecordJudge) over the installation's roots: a file is
// deleted by its name inside its folder's handle, a folder only when no link
// on its way leads out of the add-on; whatever the judge refuses stays.
class InstalledRemnants {
 public:
  // The uninstaller Program in its uninstall folder. GameFinal: the game
  // folder's final path as the installation found it, which the judge holds
  // to (empty: the one it finds at its first record).
  InstalledRemnants(const Text& Program, const Text& GameFinal);
  InstalledRemnants(const InstalledRemnants&) = delete;
  // The script's paths in From are read as in To (the store moved the game
  // from From to To; record/MovedGame.h).
  void RebaseScript(const Text& From, const Text& To) {
    movedFrom_ = From;
    movedTo_ = To;
  }
  InstalledRemnants& operator=(const InstalledRemnants&) = delete;

  // Reads the script's folder and key records for the second attempt, then
  // deletes the script.
  void DeleteScript();
  // Deletes the uninstaller and the name the replay moved it to (a program
  // that has just ended may hold its file for a moment), then removes the
  // uninstall folder and the script's folders and keys that are empty now.
  void DeleteUninstaller();

 private:
  // Deletes the file Path through the judge, trying Attempts times.
  bool DeleteJudged(const Text& Path, int Attempts);

  Text program_;
  Text folder_;
  RecordJudge judge_;
  std::vector<ScriptRecord> retry_;
  Text movedFrom_, movedTo_;
};

// The uninstaller that the add-on's uninstall entry names, with its path
// rebased to where the store moved the game, when the store moved it with
// the installation whose uninstaller is Program (StoreMovedGame; only on
// the store's entry when this process runs elevated); empty text otherwise.
// Move then holds the move.
Text MovedRegisteredUninstaller(const Text& Program, GameFolderMove& Move);

// The one hand-over of this process (inactive outside a temporary copy).
InstalledOriginal& TheInstalledOriginal();

// Makes the folder Base\Name (or, when that exists, Base\Name-1, -2, ...;
// an existing folder is never used) with an access list of its own: owned
// by the administrators, writable by them and the system alone, nothing
// inherited from Base. Returns it with a trailing backslash; empty text when
// none can be made.
Text MakeAdminOnlyFolder(const Text& Base, const Text& Name);

// Gives the file or folder at Path that owner and access list; false when
// the system refuses.
bool MakeAdminOnly(const Text& Path);

// The folder of the uninstaller that was installed: the installed original's
// folder in a temporary copy, the program's own folder otherwise.
Text InstalledUninstallerFolder();

}  // namespace uninstall
