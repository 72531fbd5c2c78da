// What comes before an installation run, for the wizard and the unattended
// installation alike: what the start found of a killed run, where the
// add-on goes (/DIR, the game store's entry and library files, the
// fallback), the free space
// there, the data file, and then either the job for the run or the reason
// why it may not begin.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "text/CommandLine.h"
#include "text/Text.h"
#include "archive/ZipArchive.h"
#include "record/GameStore.h"
#include "InstallRun.h"
#include "ProductSettings.h"

namespace setup {

extern const Text FallbackDestination;

// Takes back what a killed run left (RecoverInterruptedInstallation) and
// says what it found: a box for a run taken back (only with Announce: the
// unattended run logs a line instead) and a warning box for a journal or
// records that were not obeyed; boxes that are suppressed go to the log.
// Called once as the program starts, before the wizard or the unattended
// run; what it returns decides whether a run may begin later.
Recovery RecoverAtStart(const TProductSettings& Product, bool Announce);

// The store's entry and library files (record/GameStore.h).
using ::FindGameFolders;
using ::GameFolderCandidate;
using ::GameStoreAppId;
using ::GameStoreKey;
using ::GameStoreKeyWow;
using ::GameStoreLookup;

// The game folder (with its separator) in which the add-on is installed
// and registered, when that is not Destination: the add-on's uninstall
// entry names an uninstaller that is there, in another game folder's
// uninstall folder. The entry is one per add-on, so a second installation
// would take it over and leave the first one without it (its uninstaller
// then cannot check its script). Empty text otherwise (the entry names this
// destination, or an uninstaller that is gone). Logs
// "Für einen anderen Spielordner installiert: <folder>".
Text RegisteredGameFolderElsewhere(const TProductSettings& Product, const Text& Destination);

// What the user is told of it (without a question or an advice).
Text RegisteredElsewhereText(const TProductSettings& Product, const Text& Game, const Text& Destination);

// The destination before it is checked, from the first source that names
// one: /DIR (HasDir; Dir as the system reads it, empty when it could not),
// the first of FindGameFolders, the store's entry naming a folder that does
// not exist (the wizard shows it, an unattended run does not install there),
// the fallback.
struct DestinationChoice {
  enum class Source { Option, GameStore, Fallback };
  Source From = Source::Fallback;
  Text Folder;  // as the source gives it
  // GameStore: an existing folder of the game (from FindGameFolders).
  bool Found = false;
  Text Evidence;  // what named it, for the log (FromText)
  // The source as the log names it.
  Text FromText() const;
};
DestinationChoice ChooseDestination(bool HasDir, const Text& Dir);

// Free bytes for Folder: the nearest existing folder at or above it (up to
// its drive's root or its share, "\\server\share\") is asked, so a folder
// that the run is yet to make and a network share are measured where they
// will lie. -1 when Folder is no absolute path, nothing up to its root
// exists, or the system cannot tell.
int64_t FreeBytesFor(const Text& Folder);

// The data file as the preparation sees it, opened once.
struct DataFileFacts {
  bool Found = false;      // a file (not a folder) is at the path
  ZipResult Opened;        // the archive's opening, when Found
  uint64_t TotalSize = 0;  // its entries' uncompressed bytes; 0 when it cannot be read
  bool Readable() const { return Found && Opened.Ok(); }
};
DataFileFacts InspectDataFile(const Text& Path);

// The job for the run, or why the run may not begin: the program's exit
// code and the message the user is shown (empty when the start has shown
// it already).
struct Preparation {
  std::optional<TInstallJob> Job;
  ExitCode Code = ExitCode::CouldNotPrepare;
  Text Message;
  bool Ok() const { return Job.has_value(); }
};

// The unattended installation's preparation, every step in the log: the
// data file in /SOURCE or beside the setup, the destination as
// ChooseDestination gives it (without /DIR only a game folder that the
// store names and that exists; else code 3 and the line "Kein Spielordner
// gefunden") and CheckDestination accepts it, no file in
// its place, a readable data file and enough free space for its entries.
// A killed run that the start could not take back in full ends it too.
Preparation PrepareUnattendedInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                          const CommandLineOptions& Options);

// The wizard's job as the progress page starts it, from the settings page's
// destination (already accepted) and source: refused without the data file
// ("Datendatei nicht gefunden!", code 3) and while a killed run that the
// start could not take back in full keeps its journal (its message, code 4
// as for a failed run).
// ReplaceNewer: the user agreed (NewerVersionQuestion) that this version
// takes the place of a newer one in Destination; without it a newer version
// there refuses the run (code 3), as in an unattended run.
Preparation PrepareWizardInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                      const Text& Destination, const Text& SourceFolder, bool ReplaceNewer = false);

// The wizard's question when a newer version of this add-on is installed in
// Destination (German, for a Yes/No box); empty when there is none.
Text NewerVersionQuestion(const TProductSettings& Product, const Text& Destination);

}  // namespace setup
