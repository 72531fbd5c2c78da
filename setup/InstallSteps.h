#pragma once

// The steps of an installation run, each in a file of its own, as the run
// (InstallRun.cpp) calls them:
//   InstallDestination.cpp   where the run installs, and the earlier record there
//   InstallEntries.cpp       the entry loop: originals saved, files placed
//   InstallRegistration.cpp  the uninstaller, its entry, the shortcut, the keys
//   InstallUndo.cpp          the run taken back, at once or at the next start

#include <vector>

#include "InstallRun.h"
#include "text/Text.h"

class ScriptJournal;
class UninstallScript;
class ZipArchive;

namespace setup {

class RunFolders;

// Whether two paths name the same folder: the same text in any letter case,
// or the same folder on the same volume however each path reaches it (a
// short name, a link on the way).
bool SameFolderOnDisk(const Text& A, const Text& B);

// The destination as the earlier installation in the same folder recorded
// it, when it spelt the same folder differently; Destination otherwise.
Text EarlierSpelling(const Text& ScriptPath, const Text& Destination, const Text& UninstallFolderName);

// The earlier record of this add-on at ScriptPath: its records without the
// three header lines; empty when there is none or it belongs to something
// else.
std::vector<Text> EarlierRecords(const Text& ScriptPath, const Text& ProductTitle);

// Where a file saved under FilePart in SaveFolder goes: that name, or the
// first free "name (2).ext" ... beside it; nothing there is ever replaced.
Text FreeSavePath(const Text& SaveFolder, const Text& FilePart);

// Every entry of Archive into Job's destination. KeptEarlier receives a
// "Move;" record for every file of the earlier installation that the entries
// moved aside before replacing it. False once an entry failed, with the
// reason in Failure.
bool ExtractEntries(const TInstallJob& Job, ZipArchive& Archive, UninstallScript& Script, TInstallView& View,
                    RunFileNames& Placed, std::vector<Text>& KeptEarlier, RunFolders& Folders, Text& Failure);

// The steps that follow the archive (uninstaller, shortcuts, product key);
// false when the run ends early, with the reason in Failure.
bool RunLaterSteps(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, const RunFileNames& Placed,
                   std::vector<Text>& KeptEarlier, Text& Failure);

// Takes back every change the run recorded and puts KeptEarlier back;
// returns the changes that could not be taken back (the journal then stays
// for the next start). Never raises.
std::vector<Text> UndoRun(const UninstallScript& Script, const std::vector<Text>& KeptEarlier, ScriptJournal& Journal,
                          RunFolders& Folders, const Text& StartMenuGroupFolder);

// What a message adds after a run was taken back.
Text UndoNote(const std::vector<Text>& Failed);

// The journal's last line once the run has written uninstall.dat with the
// given digest: the next start then knows the run finished.
Text FinishedLine(const Text& Digest);

}  // namespace setup
