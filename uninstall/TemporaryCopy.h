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
// The link between the two is a pair of handles that the installed program
// hands down: its own process (the copy waits for it and checks that it is
// the uninstaller that the add-on's uninstall entry names) and the writing
// end of a pipe for the result. The copy takes the folder it works on from
// the uninstall entry, never from its command line.
#pragma once

#include <optional>

#include "text/CommandLine.h"
#include "text/Text.h"
#include "system/WinHandle.h"

namespace uninstall {

// In the installed uninstaller: hands the run over to a temporary copy when
// this program is the one that the add-on's uninstall entry names (any other
// copy of the program works in place, as before). The copy's exit code;
// empty when the copy could not be made or started, and the program then
// works in place.
std::optional<int> HandOverToTemporaryCopy(TextView Arguments);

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
  // script recorded and that are empty by now. Last it arranges the removal
  // of this copy and its folder. Returns Result.
  int Finish(int Result);

 private:
  win::UniqueHandle process_;  // the installed uninstaller (SYNCHRONIZE)
  win::UniqueHandle result_;   // the pipe's writing end
  Text program_;               // the installed uninstaller's file
  Text folder_;
};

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
