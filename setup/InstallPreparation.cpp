#include "InstallPreparation.h"

#include "EarlierVersion.h"
#include "system/PendingRenames.h"

#include <windows.h>

#include "AddonIdentity.h"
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

const Text GameStoreKey = u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" ADDON_ID_GAME_STORE_ENTRY;
const Text GameStoreKeyWow =
    u"\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" ADDON_ID_GAME_STORE_ENTRY;
const Text FallbackDestination = u"C:\\Program Files (x86)\\Steam\\steamapps\\common\\" ADDON_ID_GAME_FOLDER;

namespace {

Preparation Refused(ExitCode Code, const Text& Message) {
  Preparation refused;
  refused.Code = Code;
  refused.Message = Message;
  return refused;
}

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

// A newer version of this add-on in the destination: an older one over it
// would put older files over the newer ones' record. Empty text when there
// is none.
Text NewerVersionProblem(const TProductSettings& Product, const Text& Destination) {
  const std::optional<VersionedName> own = SplitVersionedName(Product.ProductFolderName);
  if (!own) return Text();
  for (const OtherVersion& other : OtherVersionsIn(Destination, Product)) {
    if (!(own->Version < other.Version)) continue;
    LogStep(u"Neuere Fassung installiert: V" + other.VersionText + u" in " + other.UninstallFolder);
    return Fmt(u"In diesem Spielordner ist bereits die neuere Fassung V%s dieses Addons installiert:\n%s\nEine \u00E4ltere "
               u"Fassung kann nicht dar\u00FCber installiert werden. Entfernen Sie zuerst die neuere Fassung.",
               other.VersionText, WithoutSeparator(other.UninstallFolder));
  }
  return Text();
}
}  // namespace

Text NewerVersionQuestion(const TProductSettings& Product, const Text& Destination) {
  const std::optional<VersionedName> own = SplitVersionedName(Product.ProductFolderName);
  if (!own) return Text();
  const std::vector<OtherVersion> others = OtherVersionsIn(Destination, Product);
  for (auto it = others.rbegin(); it != others.rend(); ++it) {
    if (!(own->Version < it->Version)) continue;
    return Fmt(u"In diesem Spielordner ist bereits die neuere Fassung V%s dieses Addons installiert:\n%s\n\nSoll die "
               u"\u00E4ltere Fassung V%u.%u sie ersetzen? Sie \u00FCbernimmt dann, was die neuere installiert hat, "
               u"und Windows f\u00FChrt das Addon weiter nur einmal.",
               it->VersionText, WithoutSeparator(it->UninstallFolder), static_cast<unsigned long long>(own->Version.Major),
               static_cast<unsigned long long>(own->Version.Minor));
  }
  return Text();
}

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

namespace {

// A text value below Root in the registry view of View (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY); empty when the key or value is missing or no text.
Text ReadStoreValue(HKEY Root, REGSAM View, const Text& Key, const Text& Name) {
  TRegistry registry(KEY_READ | View, Root);
  if (!registry.OpenKeyReadOnly(Key)) return Text();
  Text value;
  Text failure;
  registry.TryReadString(Name, value, &failure);
  if (!failure.empty()) DebugLog(3, 0, Fmt(u"%s\\%s: %s", Key, Name, failure));
  return value;
}

// The store's entry, 32-bit view first (both spellings), then the native
// view, each with the view's name for the log.
struct EntryValue {
  Text Value;
  Text Evidence;
};
std::vector<EntryValue> GameStoreEntryValues(const Text& Val) {
  std::vector<EntryValue> values;
  Text value = ReadStoreValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, GameStoreKey, Val);
  if (value.empty()) value = ReadStoreValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, GameStoreKeyWow, Val);
  if (!value.empty()) values.push_back({value, u"Eintrag des Spiels"});
  value = ReadStoreValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, GameStoreKey, Val);
  if (!value.empty()) values.push_back({value, u"Eintrag des Spiels, 64-Bit-Ansicht"});
  return values;
}

// Raw (environment variables expanded, as the system reads the path) when
// it names an existing folder: Folder is then its full path with the
// separator. Quiet: the destination's own check (and its log line) comes
// later, with the text as the store gave it.
bool ExistingFolder(const Text& Raw, Text& Folder) {
  if (Raw.empty()) return false;
  Text text = Raw;
  if (text.find(u'%') != Text::npos) {
    std::vector<wchar_t> buffer(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(W(text), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0 || length > buffer.size()) return false;
    text = FromW(buffer.data());
  }
  const Text full = SystemFullPath(text);
  if (full.empty() || !NamesItsRoot(full) || !FolderExists(full)) return false;
  Folder = WithSeparator(full);
  return true;
}

// The store's files are small; anything larger is no file of its.
constexpr uint64_t kMaxStoreFileBytes = 4u << 20;

// The file's tree when it can be read; a damaged file gives what stood
// before the damage: a list cut short still names its first libraries.
bool ReadStoreFile(const Text& Path, StoreNode& Root) {
  File file;
  if (!file.OpenForReading(Path, FileShare::ReadWrite, FileReading::Sequential)) return false;
  uint64_t size = 0;
  if (!file.Size(size) || size > kMaxStoreFileBytes) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !file.ReadExactlyAt(0, bytes.data(), bytes.size())) return false;
  if (!ParseStoreKeyValues(bytes, Root)) DebugLog(3, 0, u"Unvollst\u00E4ndig gelesen: " + Path);
  return true;
}

bool SameFolder(const Text& A, const Text& B) { return UpperCaseText(A) == UpperCaseText(B); }

void AddOnce(std::vector<Text>& Folders, const Text& Folder) {
  for (const Text& known : Folders) {
    if (SameFolder(known, Folder)) return;
  }
  Folders.push_back(Folder);
}

// The store's own folders that exist, each once.
std::vector<Text> StoreFolders() {
  std::vector<Text> folders;
  const Text raw[] = {
      ReadStoreValue(HKEY_CURRENT_USER, 0, u"\\Software\\Valve\\Steam", u"SteamPath"),
      ReadStoreValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, u"\\SOFTWARE\\Valve\\Steam", u"InstallPath"),
      ReadStoreValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, u"\\SOFTWARE\\Valve\\Steam", u"InstallPath"),
  };
  for (const Text& value : raw) {
    Text folder;
    if (ExistingFolder(value, folder)) AddOnce(folders, folder);
  }
  return folders;
}

// The libraries of the store whose folder is Store: the store's folder
// first, then those its lists name and that exist.
void AddLibraries(const Text& Store, std::vector<Text>& Libraries) {
  AddOnce(Libraries, Store);
  for (const char16_t* list : {u"config\\libraryfolders.vdf", u"steamapps\\libraryfolders.vdf"}) {
    StoreNode root;
    if (!ReadStoreFile(Store + list, root)) continue;
    for (const Text& path : StoreLibraryPaths(root)) {
      Text library;
      if (ExistingFolder(path, library)) AddOnce(Libraries, library);
      else DebugLog(3, 0, u"Bibliothek nicht vorhanden: " + path);
    }
  }
}

}  // namespace

Text GameStoreLookup(const Text& Val) {
  const std::vector<EntryValue> values = GameStoreEntryValues(Val);
  return values.empty() ? Text() : values.front().Value;
}

Text GameStoreAppId() { return StoreAppIdOfEntry(u"" ADDON_ID_GAME_STORE_ENTRY); }

std::vector<GameFolderCandidate> FindGameFolders() {
  std::vector<GameFolderCandidate> found;
  // A library on a drive without its medium is passed over without the
  // system's box asking for it.
  DWORD oldMode = 0;
  const bool modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode) != 0;
  const auto restore = OnScopeExit([&] {
    if (modeSet) SetThreadErrorMode(oldMode, nullptr);
  });

  std::vector<Text> seen;  // the full paths of found, for telling them apart
  auto add = [&found, &seen](const Text& Full, const Text& Folder, const Text& Evidence) {
    for (const Text& known : seen) {
      if (SameFolder(known, Full)) return;
    }
    seen.push_back(Full);
    found.push_back({Folder, Evidence});
  };
  for (const EntryValue& entry : GameStoreEntryValues(u"InstallLocation")) {
    Text full;
    if (ExistingFolder(entry.Value, full)) add(full, entry.Value, entry.Evidence);
  }
  const Text appId = GameStoreAppId();
  if (appId.empty()) return found;
  std::vector<Text> libraries;
  for (const Text& store : StoreFolders()) AddLibraries(store, libraries);
  for (const Text& library : libraries) {
    const Text manifestPath = library + u"steamapps\\appmanifest_" + appId + u".acf";
    StoreNode root;
    StoreManifest manifest;
    if (!ReadStoreFile(manifestPath, root)) continue;
    if (!ReadStoreManifest(root, manifest)) {
      DebugLog(3, 0, u"Manifest ohne Ordner: " + manifestPath);
      continue;
    }
    if (!manifest.FullyInstalled()) {
      DebugLog(3, 0, Fmt(u"Nicht vollst\u00E4ndig installiert (StateFlags %s): %s", UIntToText(manifest.StateFlags),
                         manifestPath));
      continue;
    }
    const Text folder = WithSeparator(library + u"steamapps\\common\\" + manifest.InstallDir);
    if (FolderExists(folder)) add(folder, folder, u"Manifest " + manifestPath);
    else DebugLog(3, 0, u"Ordner des Manifests fehlt: " + folder);
  }
  return found;
}

Text DestinationChoice::FromText() const {
  if (!Evidence.empty()) return Evidence;
  switch (From) {
    case Source::Option: return u"/DIR";
    case Source::GameStore: return u"Eintrag des Spiels";
    case Source::Fallback: break;
  }
  return u"Vorgabe";
}

DestinationChoice ChooseDestination(bool HasDir, const Text& Dir) {
  DestinationChoice choice;
  if (HasDir) {
    choice.From = DestinationChoice::Source::Option;
    choice.Folder = Dir;
  } else if (const std::vector<GameFolderCandidate> found = FindGameFolders(); !found.empty()) {
    choice.From = DestinationChoice::Source::GameStore;
    choice.Found = true;
    choice.Folder = found.front().Folder;
    choice.Evidence = found.front().Evidence;
  } else if (Text store = GameStoreLookup(u"InstallLocation"); !store.empty()) {
    choice.From = DestinationChoice::Source::GameStore;
    choice.Folder = std::move(store);
  } else {
    choice.From = DestinationChoice::Source::Fallback;
    choice.Folder = FallbackDestination;
  }
  return choice;
}

int64_t FreeBytesFor(const Text& Folder) {
  if (!NamesItsRoot(Folder)) return -1;
  Text probe = WithSeparator(Folder);
  while (!FolderExists(probe)) {
    if (IsPathRoot(probe)) return -1;
    const Text parent = ParentFolder(probe);
    if (parent.empty() || parent == probe) return -1;
    probe = WithSeparator(parent);
  }
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(W(probe), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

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
  for (const Text& path : pending) LogStep(u"Wartet auf den Neustart von Windows: " + path);
  Text message = u"Im Zielordner warten \u00C4nderungen auf den n\u00E4chsten Start von Windows:";
  for (size_t i = 0; i < pending.size() && i < 5; ++i) message += u"\n" + pending[i];
  if (pending.size() > 5) message += u"\n...";
  return message + u"\nBitte starten Sie Windows neu und rufen Sie das Setup danach noch einmal auf.";
}
}  // namespace

Preparation PrepareUnattendedInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                          const CommandLineOptions& Options) {
  // What a killed run left and could not all be taken back keeps its
  // journal: nothing may start until it is gone (the start's box named it).
  if (AtStart.Kind == Recovery::Outcome::Incomplete) return Refused(ExitCode::CouldNotPrepare, Text());

  const Text source = Options.HasSource ? WithSeparator(SystemFullPath(Options.Source)) : FolderPart(ProgramFileName());
  const Text dataFile = source + Product.DataFileName;
  LogStep(u"Datendatei: " + dataFile);
  const DataFileFacts data = InspectDataFile(dataFile);
  if (!data.Found) return Refused(ExitCode::CouldNotPrepare, u"Installations-Datei nicht gefunden:\n" + dataFile);

  const DestinationChoice choice = ChooseDestination(Options.HasDir, Options.HasDir ? SystemFullPath(Options.Dir) : Text());
  Text destination = choice.Folder;
  if (destination.empty()) return Refused(ExitCode::CouldNotPrepare, u"Kein g\u00FCltiger Zielordner: " + Options.Dir);
  // Without /DIR only a folder in which the store keeps the game will do:
  // never one that the setup makes up.
  if (!Options.HasDir && !choice.Found) {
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
                       Text(u"" ADDON_ID_GAME_TITLE)));
  }
  LogStep(Fmt(u"Zielordner: %s (%s)", WithSeparator(destination), choice.FromText()));
  // Every record of the run names a path below it: one that the uninstaller
  // would refuse is refused now, before anything changes.
  const DestinationCheck checked = CheckDestination(destination);
  if (!checked.Ok()) return Refused(ExitCode::CouldNotPrepare, checked.Problem);
  destination = checked.Folder;
  if (FileExists(destination.substr(0, destination.size() - 1)))
    return Refused(ExitCode::CouldNotPrepare, u"Der Zielordner ist eine Datei:\n" + destination);
  if (const Text pending = PendingRestartProblem(destination); !pending.empty())
    return Refused(ExitCode::CouldNotPrepare, pending);
  if (const Text newer = NewerVersionProblem(Product, destination); !newer.empty())
    return Refused(ExitCode::CouldNotPrepare, newer);

  if (!data.Opened.Ok())
    return Refused(ExitCode::CouldNotPrepare,
                   Fmt(u"Die Datendatei kann nicht gelesen werden:\n%s\n%s", dataFile, data.Opened.Message));
  const int64_t needed = static_cast<int64_t>(data.TotalSize);
  const int64_t free = FreeBytesFor(destination);
  LogStep(Fmt(u"Ben\u00F6tigt: %s Bytes, frei: %s Bytes", IntToText(needed), free < 0 ? Text(u"unbekannt") : IntToText(free)));
  if (free >= 0 && free < needed) {
    return Refused(ExitCode::CouldNotPrepare,
                   Fmt(u"Nicht genug freier Speicherplatz in\n%s\nBen\u00F6tigt: %s, frei: %s.", destination,
                       FormatByteSize(0, false, static_cast<long double>(needed)),
                       FormatByteSize(0, false, static_cast<long double>(free))));
  }
  return Prepared(Product, destination, source);
}

Preparation PrepareWizardInstallation(const TProductSettings& Product, const Recovery& AtStart,
                                      const Text& Destination, const Text& SourceFolder, bool ReplaceNewer) {
  Preparation prepared = Prepared(Product, Destination, SourceFolder);
  // Nothing has changed, nothing to take back.
  if (!FileExists(prepared.Job->DataFilePath())) return Refused(ExitCode::CouldNotPrepare, u"Datendatei nicht gefunden!");
  // A run that was killed before could not finish, and its changes could
  // not all be taken back: its journal must stay until they are, so
  // nothing starts.
  if (AtStart.Kind == Recovery::Outcome::Incomplete) return Refused(ExitCode::FailedUndone, AtStart.Message);
  if (const Text pending = PendingRestartProblem(prepared.Job->Destination); !pending.empty())
    return Refused(ExitCode::CouldNotPrepare, pending);
  if (ReplaceNewer) {
    prepared.Job->ReplacesNewer = true;
  } else if (const Text newer = NewerVersionProblem(Product, prepared.Job->Destination); !newer.empty()) {
    return Refused(ExitCode::CouldNotPrepare, newer);
  }
  return prepared;
}

}  // namespace setup
