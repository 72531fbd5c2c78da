// What comes before an installation run, for the wizard and the unattended
// installation alike: what the start found of a killed run, where the
// add-on goes (/DIR, the game store's entry, the fallback), the free space
// there, the data file, and then either the job for the run or the reason
// why it may not begin.
#pragma once

#include <cstdint>
#include <optional>

#include "text/CommandLine.h"
#include "text/Text.h"
#include "archive/ZipArchive.h"
#include "InstallRun.h"
#include "ProductSettings.h"

namespace setup {

// Where the game store keeps the game's install folder.
extern const Text GameStoreKey;
extern const Text GameStoreKeyWow;
extern const Text FallbackDestination;

// Takes back what a killed run left (RecoverInterruptedInstallation) and
// says what it found: a box for a run taken back (only with Announce: the
// unattended run logs a line instead) and a warning box for a journal or
// records that were not obeyed; boxes that are suppressed go to the log.
// Called once as the program starts, before the wizard or the unattended
// run; what it returns decides whether a run may begin later.
Recovery RecoverAtStart(const TProductSettings& Product, bool Announce);

// The value Val under the game store's uninstall entry, then under the
// 32-bit view's twin; empty when neither holds a usable text (a value of
// another type or one that cannot be read counts as missing).
Text GameStoreLookup(const Text& Val);

// The destination before it is checked, from the first source that names
// one: /DIR (HasDir; Dir as the system reads it, empty when it could not),
// the game store's "InstallLocation", the fallback.
struct DestinationChoice {
  enum class Source { Option, GameStore, Fallback };
  Source From = Source::Fallback;
  Text Folder;  // as the source gives it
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
// ChooseDestination gives it and CheckDestination accepts it, no file in
// its place, a readable data file and enough free space for its entries.
// A killed run that the start could not take back in full ends it too.
Preparation PrepareUnattendedInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                          const CommandLineOptions& Options);

// The wizard's job as the progress page starts it, from the settings page's
// destination (already accepted) and source: refused without the data file
// ("Datendatei nicht gefunden!", code 3) and while a killed run that the
// start could not take back in full keeps its journal (its message, code 4
// as for a failed run).
Preparation PrepareWizardInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                      const Text& Destination, const Text& SourceFolder);

}  // namespace setup
