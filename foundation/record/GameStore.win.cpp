#include "record/GameStore.h"

#include <windows.h>

#include "AddonIdentity.h"
#include "system/DebugLog.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "system/Registry.h"
#include "system/Registry.win.h"
#include "text/PathText.h"
#include "text/ScopeGuard.h"
#include "text/StoreKeyValues.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

const Text GameStoreKey = u"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" ADDON_ID_GAME_STORE_ENTRY;
const Text GameStoreKeyWow =
    u"\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" ADDON_ID_GAME_STORE_ENTRY;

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
      if (ExistingFolder(path, library))
        AddOnce(Libraries, library);
      else
        DebugLog(3, 0, u"Bibliothek nicht vorhanden: " + path);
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
  auto add = [&found, &seen](const Text& Full, const Text& Folder, const Text& Evidence, bool FromEntry) {
    for (const Text& known : seen) {
      if (SameFolder(known, Full)) return;
    }
    seen.push_back(Full);
    found.push_back({Folder, Evidence, FromEntry});
  };
  for (const EntryValue& entry : GameStoreEntryValues(u"InstallLocation")) {
    Text full;
    if (ExistingFolder(entry.Value, full)) add(full, entry.Value, entry.Evidence, true);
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
      DebugLog(3, 0,
               Fmt(u"Nicht vollst\u00E4ndig installiert (StateFlags %s): %s", UIntToText(manifest.StateFlags),
                   manifestPath));
      continue;
    }
    const Text folder = WithSeparator(library + u"steamapps\\common\\" + manifest.InstallDir);
    if (FolderExists(folder))
      add(folder, folder, u"Manifest " + manifestPath, false);
    else
      DebugLog(3, 0, u"Ordner des Manifests fehlt: " + folder);
  }
  return found;
}
