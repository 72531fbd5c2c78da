/*
 * Decides whether an installation may start, and builds the job it runs with. Both preparation
 * functions return a Preparation holding either a filled job or an exit code with a message, and
 * they stop at the first check that fails. They need the Recovery that RecoverAtStart returns,
 * since an interrupted run that could not be wholly taken back blocks a new one. The unattended
 * path finds and checks its destination itself, while the wizard path is handed one. Both then
 * refuse changes waiting for a restart, newer versions and a registration in another game folder.
 */
#include "InstallPreparation.h"

#include "EarlierVersion.h"
#include "system/PendingRenames.h"

#include <windows.h>

#include "AddonIdentity.h"
#include "InstallSteps.h"
#include "record/SharedGameFolder.h"
#include "text/ByteSize.h"
#include "text/ByteSize.win.h"
#include "system/DebugLog.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "system/FileVersionsInfo.h"
#include "system/Registry.h"
#include "system/Registry.win.h"
#include "system/RunLog.h"
#include "system/File.h"
#include "text/ScopeGuard.h"
#include "text/StoreKeyValues.h"
#include "text/Text.win.h"
#include "text/TextTools.h"
#include "Ui.h"

namespace setup {

// The last resort of ChooseDestination. The unattended path refuses it, because a choice made from
// it is not marked as Found.
const Text FallbackDestination = Text(u"C:\\Program Files (x86)\\Steam\\steamapps\\common\\") +
                                 AddonIdentity::GameFolder;

namespace {

// Job is not filled here, so callers must look at it before they use it.
Preparation Refused(ExitCode Code, const Text& Message) {
  Preparation refused;
  refused.Code = Code;
  refused.Message = Message;
  return refused;
}

// Makes no checks: Destination and SourceFolder go into the job as given. SetupFolder comes from
// the running program and can differ from SourceFolder when the data file lies elsewhere.
Preparation Prepared(const TProductSettings& Product, const Text& Destination, const Text& SourceFolder) {
  Preparation prepared;
  TInstallJob& job = prepared.Job.emplace();
  job.Destination = Destination;
  job.SourceFolder = SourceFolder;
  job.SetupProgramPath = ProgramFileName();
  job.SetupFolder = FolderPart(job.SetupProgramPath);
  job.Product = Product;
  return prepared;
}

// The installations of newer versions of this add-on in the destination,
// in the order of their versions; none when its name carries no version.
std::vector<OtherVersion> NewerVersionsIn(const TProductSettings& Product, const Text& Destination) {
  std::vector<OtherVersion> newer;
  const std::optional<VersionedName> own = SplitVersionedName(Product.ProductFolderName);
  if (!own) return newer;
  for (OtherVersion& other : OtherVersionsIn(Destination, Product)) {
    // Strictly newer: with 1.2 in hand, an installed 1.3 is listed and another 1.2 is not.
    // Filtering keeps the order of OtherVersionsIn, on which the front and back taken by the
    // callers depend.
    if (own->Version < other.Version) newer.push_back(std::move(other));
  }
  return newer;
}

// A newer version of this add-on in the destination: an older one over it
// would put older files over the newer ones' record. Empty text when there
// is none.
Text NewerVersionProblem(const TProductSettings& Product, const Text& Destination) {
  const std::vector<OtherVersion> newer = NewerVersionsIn(Product, Destination);
  if (newer.empty()) return Text();
  // The lowest of the newer versions. With 1.3 and 1.5 installed over a 1.2, the refusal names
  // 1.3, while NewerVersionQuestion names 1.5.
  const OtherVersion& next = newer.front();
  LogStep(u"Neuere Fassung installiert: V" + next.VersionText + u" in " + next.UninstallFolder);
  return Fmt(
      u"In diesem Spielordner ist bereits die neuere Fassung V%s dieses Addons installiert:\n%s\nEine \u00E4ltere "
      u"Fassung kann nicht dar\u00FCber installiert werden. Entfernen Sie zuerst die neuere Fassung.",
      next.VersionText, WithoutSeparator(next.UninstallFolder));
}
}  // namespace

Text NewerVersionQuestion(const TProductSettings& Product, const Text& Destination) {
  const std::vector<OtherVersion> newer = NewerVersionsIn(Product, Destination);
  if (newer.empty()) return Text();
  const OtherVersion& newest = newer.back();
  // Taking the value unchecked holds only below the test for an empty list: NewerVersionsIn lists
  // nothing when the own name carries no version.
  const ProductVersion own = SplitVersionedName(Product.ProductFolderName)->Version;
  return Fmt(
      u"In diesem Spielordner ist bereits die neuere Fassung V%s dieses Addons installiert:\n%s\n\nSoll die "
      u"\u00E4ltere Fassung V%u.%u sie ersetzen? Sie \u00FCbernimmt dann, was die neuere installiert hat, "
      u"und Windows f\u00FChrt das Addon weiter nur einmal.",
      newest.VersionText, WithoutSeparator(newest.UninstallFolder), static_cast<unsigned long long>(own.Major),
      static_cast<unsigned long long>(own.Minor));
}

// Returns the game folder, with its separator, in which Windows has this add-on registered, or
// empty text when that is Destination or nowhere. The registry key depends on the uninstall
// folder's name alone, so installations in two game folders would share one entry.
Text RegisteredGameFolderElsewhere(const TProductSettings& Product, const Text& Destination) {
  const Text program = UninstallerNamedBy(UninstallEntryKey(Product.UninstallFolderName));
  // An entry whose uninstaller no longer exists does not count, so a leftover registration cannot
  // block a new installation.
  if (program.empty() || !FileExists(program)) return Text();
  const Text folder = WithSeparator(FolderPart(program));
  // The uninstall folders are compared, not the game folders. A match means installing again in
  // the same place, which is allowed.
  if (SameFolderOnDisk(folder, WithSeparator(Destination) + Product.UninstallFolderName)) return Text();
  const Text game = WithSeparator(ParentFolder(WithoutSeparator(folder)));
  LogStep(u"F\u00FCr einen anderen Spielordner installiert: " + game);
  return game;
}

Text RegisteredElsewhereText(const TProductSettings& Product, const Text& Game, const Text& Destination) {
  return Fmt(u"\"%s\" ist bereits im Spielordner\n%s\ninstalliert und dort in der Liste der installierten Programme "
             u"eingetragen. Das Addon wird dort nur einmal gef\u00FChrt: eine zweite Installation in\n%s\nlie\u00DFe "
             u"sich nicht mehr entfernen.",
             Product.ProductFullTitle, WithoutSeparator(Game), WithoutSeparator(Destination));
}

// Announce only chooses between a box and a log line for a run that was taken back. A message from
// the recovery itself is shown either way. The caller passes the result on to the preparation,
// which refuses to start on Incomplete.
Recovery RecoverAtStart(const TProductSettings& Product, bool Announce) {
  const Recovery found = RecoverInterruptedInstallation(Product.UninstallFolderName);
  if (found.Kind == Recovery::Outcome::TakenBack) {
    if (Announce)
      ui::MessageDlg(Fmt(u"Eine unterbrochene Installation von \"%s\" wurde gefunden und r\u00FCckg\u00E4ngig gemacht.",
                         Product.ProductFullTitle),
                     ui::DlgType::Information, ui::DlgButtons::Ok);
    else
      LogStep(u"Eine unterbrochene Installation wurde r\u00FCckg\u00E4ngig gemacht");
  }
  if (found.Kind == Recovery::Outcome::Incomplete)
    LogStep(u"Eine unterbrochene Installation wurde nicht vollst\u00E4ndig r\u00FCckg\u00E4ngig gemacht");
  if (!found.Message.empty()) ui::MessageDlg(found.Message, ui::DlgType::Warning, ui::DlgButtons::Ok);
  return found;
}

Text DestinationChoice::FromText() const {
  // Evidence says more than the kind of source, so it wins. A folder from GameStoreLookup has none
  // and is described by its source instead.
  if (!Evidence.empty()) return Evidence;
  switch (From) {
    case Source::Option: return u"/DIR";
    case Source::GameStore: return u"Eintrag des Spiels";
    case Source::Fallback: break;
  }
  return u"Vorgabe";
}

// The first source that yields something wins: /DIR, then the game folders found, then the store's
// entry, then the fallback. Nothing is checked here; a folder given by /DIR is taken even when it
// is empty.
DestinationChoice ChooseDestination(bool HasDir, const Text& Dir) {
  DestinationChoice choice;
  if (HasDir) {
    choice.From = DestinationChoice::Source::Option;
    choice.Folder = Dir;
  } else if (const std::vector<GameFolderCandidate> found = FindGameFolders(); !found.empty()) {
    choice.From = DestinationChoice::Source::GameStore;
    // Set in this branch alone. An unattended run without /DIR goes on only with this mark.
    choice.Found = true;
    choice.Folder = found.front().Folder;
    choice.Evidence = found.front().Evidence;
  } else if (Text store = GameStoreLookup(u"InstallLocation"); !store.empty()) {
    // The same source as above but without Found: the entry names a folder that FindGameFolders
    // did not offer. The unattended path uses this difference to choose its message.
    choice.From = DestinationChoice::Source::GameStore;
    choice.Folder = std::move(store);
  } else {
    choice.From = DestinationChoice::Source::Fallback;
    choice.Folder = FallbackDestination;
  }
  return choice;
}

// Returns the free bytes, or -1 when they cannot be learnt, which callers must tell apart from a
// full disk. The destination may not exist yet, so the nearest existing folder above it is asked:
// for D:\Games\New\Addon with only D:\Games present, that is D:\Games\.
int64_t FreeBytesFor(const Text& Folder) {
  if (!NamesItsRoot(Folder)) return -1;
  Text probe = WithSeparator(Folder);
  while (!FolderExists(probe)) {
    // A root that does not exist, such as a missing drive, has nothing above it to ask.
    if (IsPathRoot(probe)) return -1;
    const Text parent = ParentFolder(probe);
    // Without this test, a path whose parent is itself would keep the loop running forever.
    if (parent.empty() || parent == probe) return -1;
    probe = WithSeparator(parent);
  }
  // What the calling user may still write, which a disk quota can make less than the volume's free
  // space.
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(W(probe), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

// Three results are possible: no file, a file that does not open (Opened says why), and a readable
// archive. TotalSize is filled only for the last, so Opened must be tested before it is used.
DataFileFacts InspectDataFile(const Text& Path) {
  DataFileFacts facts;
  facts.Found = FileExists(Path);
  if (!facts.Found) return facts;
  ZipArchive archive;
  facts.Opened = archive.Open(Path);
  if (facts.Opened.Ok()) facts.TotalSize = archive.TotalSize();
  return facts;
}

// Changes that Windows makes at its next start in the destination (an
// uninstall left a file in use to the restart) would delete or overwrite
// what this run puts there: the restart comes first. Empty text when none
// waits.
namespace {
Text PendingRestartProblem(const Text& Destination) {
  const std::vector<Text> pending = PendingRestartChangesBelow(Destination);
  if (pending.empty()) return Text();
  // The log gets every path, the message at most five. With seven waiting, five are named and
  // "..." follows; with exactly five there is no "...".
  for (const Text& path : pending) LogStep(u"Wartet auf den Neustart von Windows: " + path);
  Text message = u"Im Zielordner warten \u00C4nderungen auf den n\u00E4chsten Start von Windows:";
  for (size_t i = 0; i < pending.size() && i < 5; ++i) message += u"\n" + pending[i];
  if (pending.size() > 5) message += u"\n...";
  return message + u"\nBitte starten Sie Windows neu und rufen Sie das Setup danach noch einmal auf.";
}
}  // namespace

// The order of the checks decides which problem the user reads first. The refusal for an
// incomplete recovery carries no text, because RecoverAtStart has had its say.
Preparation PrepareUnattendedInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                          const CommandLineOptions& Options) {
  // What a killed run left and could not all be taken back keeps its
  // journal: nothing may start until it is gone (the start's box named it).
  if (AtStart.Kind == Recovery::Outcome::Incomplete) return Refused(ExitCode::CouldNotPrepare, Text());

  const Text source = Options.HasSource ? WithSeparator(SystemFullPath(Options.Source)) : FolderPart(ProgramFileName());
  const Text dataFile = source + Product.DataFileName;
  LogStep(u"Datendatei: " + dataFile);
  // Only a missing data file ends the run at once. Whether it could be opened is judged after the
  // destination, so a wrong folder is reported before a damaged archive.
  const DataFileFacts data = InspectDataFile(dataFile);
  if (!data.Found) return Refused(ExitCode::CouldNotPrepare, u"Installations-Datei nicht gefunden:\n" + dataFile);

  const DestinationChoice choice = ChooseDestination(Options.HasDir, Options.HasDir ? SystemFullPath(Options.Dir) : Text());
  Text destination = choice.Folder;
  // Quotes /DIR as it was typed, since the resolved path is the empty one.
  if (destination.empty()) return Refused(ExitCode::CouldNotPrepare, u"Kein g\u00FCltiger Zielordner: " + Options.Dir);
  // Without /DIR only a folder in which the store keeps the game will do:
  // never one that the setup makes up.
  if (!Options.HasDir && !choice.Found) {
    // Passing the check does not let the run go on here. It only decides whether the refusal names
    // the entry's own problem or says that no game folder was found.
    if (choice.From == DestinationChoice::Source::GameStore) {
      // The entry names what no installation could use: said as for /DIR.
      const DestinationCheck checked = CheckDestination(destination);
      LogStep(Fmt(u"Zielordner: %s (%s)", WithSeparator(destination), choice.FromText()));
      if (!checked.Ok()) return Refused(ExitCode::CouldNotPrepare, checked.Problem);
      LogStep(u"Der Ordner des Eintrags fehlt: " + checked.Folder);
    }
    LogStep(u"Kein Spielordner gefunden");
    return Refused(ExitCode::CouldNotPrepare,
                   Fmt(u"Der Ordner von \"%s\" wurde nicht gefunden: weder der Eintrag des Spiels noch die "
                       u"Bibliotheken des Stores nennen einen vorhandenen Ordner.\nBitte den Zielordner mit "
                       u"/DIR=\"Ordner\" angeben.",
                       Text(AddonIdentity::GameTitle)));
  }
  LogStep(Fmt(u"Zielordner: %s (%s)", WithSeparator(destination), choice.FromText()));
  // Every record of the run names a path below it: one that the uninstaller
  // would refuse is refused now, before anything changes.
  const DestinationCheck checked = CheckDestination(destination);
  if (!checked.Ok()) return Refused(ExitCode::CouldNotPrepare, checked.Problem);
  // From here on the checked form of the path is used, in the comparisons as well as in the job.
  destination = checked.Folder;
  if (FileExists(destination.substr(0, destination.size() - 1)))
    return Refused(ExitCode::CouldNotPrepare, u"Der Zielordner ist eine Datei:\n" + destination);
  if (const Text pending = PendingRestartProblem(destination); !pending.empty())
    return Refused(ExitCode::CouldNotPrepare, pending);
  if (const Text newer = NewerVersionProblem(Product, destination); !newer.empty())
    return Refused(ExitCode::CouldNotPrepare, newer);
  if (const Text other = RegisteredGameFolderElsewhere(Product, destination); !other.empty())
    return Refused(ExitCode::CouldNotPrepare,
                   RegisteredElsewhereText(Product, other, destination) +
                       Fmt(u" Entfernen Sie es zuerst dort, oder installieren Sie es mit /DIR=\"%s\" dort neu.",
                           WithoutSeparator(other)));

  if (!data.Opened.Ok())
    return Refused(ExitCode::CouldNotPrepare,
                   Fmt(u"Die Datendatei kann nicht gelesen werden:\n%s\n%s", dataFile, data.Opened.Message));
  // Signed like the free space, so that -1 for unknown can be compared without turning into a huge
  // number.
  const int64_t needed = static_cast<int64_t>(data.TotalSize);
  const int64_t free = FreeBytesFor(destination);
  LogStep(Fmt(u"Ben\u00F6tigt: %s Bytes, frei: %s Bytes", IntToText(needed), free < 0 ? Text(u"unbekannt") : IntToText(free)));
  // Unknown free space does not stop the run, and exactly enough is enough: 500 needed passes with
  // 500 free or with -1, and fails with 499.
  if (free >= 0 && free < needed) {
    return Refused(ExitCode::CouldNotPrepare,
                   Fmt(u"Nicht genug freier Speicherplatz in\n%s\nBen\u00F6tigt: %s, frei: %s.", destination,
                       FormatByteSize(0, false, static_cast<long double>(needed)),
                       FormatByteSize(0, false, static_cast<long double>(free))));
  }
  return Prepared(Product, destination, source);
}

// Takes the destination as given and makes no comparison with the free space. An incomplete
// recovery gives FailedUndone with the recovery's message here, where the unattended path gives
// CouldNotPrepare without text.
Preparation PrepareWizardInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                      const Text& Destination, const Text& SourceFolder, bool ReplaceNewer) {
  // Built before the checks because they read the data file's path and the destination from the
  // job. A refusal returns a new Preparation, and this one is dropped.
  Preparation prepared = Prepared(Product, Destination, SourceFolder);
  // Nothing has changed, nothing to take back.
  if (!FileExists(prepared.Job->DataFilePath())) return Refused(ExitCode::CouldNotPrepare, u"Datendatei nicht gefunden!");
  // A run that was killed before could not finish, and its changes could
  // not all be taken back: its journal must stay until they are, so
  // nothing starts.
  if (AtStart.Kind == Recovery::Outcome::Incomplete) return Refused(ExitCode::FailedUndone, AtStart.Message);
  if (const Text pending = PendingRestartProblem(prepared.Job->Destination); !pending.empty())
    return Refused(ExitCode::CouldNotPrepare, pending);
  // ReplaceNewer lifts only the refusal of newer versions and marks the job accordingly. The
  // registration in another game folder is still checked below.
  if (ReplaceNewer) {
    prepared.Job->ReplacesNewer = true;
  } else if (const Text newer = NewerVersionProblem(Product, prepared.Job->Destination); !newer.empty()) {
    return Refused(ExitCode::CouldNotPrepare, newer);
  }
  if (const Text other = RegisteredGameFolderElsewhere(Product, prepared.Job->Destination); !other.empty())
    return Refused(ExitCode::CouldNotPrepare, RegisteredElsewhereText(Product, other, prepared.Job->Destination));
  return prepared;
}

}  // namespace setup
