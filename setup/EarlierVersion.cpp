/*
 * Finds other versions of an add-on by the names of their uninstall folders, rewrites an older
 * version's records so that a newer installation can carry them on, and deletes what the older one
 * leaves behind. OtherVersionsIn fills an OtherVersion for each folder it accepts, and the
 * functions after it work from the paths and keys in there. TakenOverRecords only computes texts
 * and touches no file: the caller has to carry out the moves it lists before
 * RemoveTakenOverVersion runs, because that one removes a folder only when it is empty.
 */
#include "EarlierVersion.h"

#include <windows.h>

#include <algorithm>

#include "InstallRun.h"
#include "record/Ownership.h"
#include "record/ReplayRoots.h"
#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "system/FilePaths.h"
#include "system/Registry.h"
#include "system/RunLog.h"
#include "system/WinHandle.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

namespace {

bool ParseNumber(const Text& Digits, unsigned& Value) {
  // Six digits keep the value at 999999 or below, so the sum below cannot overflow. Refusing an
  // empty text is what makes ParseVersion turn down "1." and ".3".
  if (Digits.empty() || Digits.size() > 6) return false;
  Value = 0;
  for (const char16_t c : Digits) {
    if (c < u'0' || c > u'9') return false;
    Value = Value * 10 + static_cast<unsigned>(c - u'0');
  }
  return true;
}

std::optional<ProductVersion> ParseVersion(const Text& Value) {
  // Splits at the first dot, so "1.3.1" is no version: its second part, "3.1", holds a character
  // that is not a digit.
  const size_t dot = Value.find(u'.');
  ProductVersion version;
  if (dot == Text::npos || !ParseNumber(Value.substr(0, dot), version.Major) ||
      !ParseNumber(Value.substr(dot + 1), version.Minor))
    return std::nullopt;
  return version;
}

Text Replaced(const Text& Value, const Text& From, const Text& To) {
  // Only the first occurrence is exchanged; a text without From comes back unchanged.
  const size_t at = Value.find(From);
  return at == Text::npos ? Value : Value.substr(0, at) + To + Value.substr(at + From.size());
}

bool Inside(const Text& Path, const Text& Folder) {
  // A prefix test without regard to letter case. The closing separator keeps "C:\Spiel2\a" from
  // counting as inside "C:\Spiel".
  return UpperCaseText(Path).rfind(UpperCaseText(WithSeparator(Folder)), 0) == 0;
}

bool SameKeyText(const Text& A, const Text& B) {
  Text a = UpperCaseText(A), b = UpperCaseText(B);
  while (!a.empty() && a.back() == u'\\') a.pop_back();
  while (!b.empty() && b.back() == u'\\') b.pop_back();
  return a == b;
}

// Whether a registry record names Key or something below it.
bool NamesKey(const ScriptRecord& Record, const Text& Key) {
  // Closing separators are cut first because a product key carries two of them. The match must
  // then end at the end of the name or at a separator, so a key ending in "V1.3" does not claim
  // one ending in "V1.30".
  Text key = UpperCaseText(Key);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  const Text named = UpperCaseText(Record.Field1);
  return named.rfind(key, 0) == 0 && (named.size() == key.size() || named[key.size()] == u'\\');
}

}  // namespace

std::optional<VersionedName> SplitVersionedName(const Text& ProductFolderName) {
  // The last " V" counts, so "Alpha V2 V1.3" gives the base "Alpha V2". A cut at 0 would leave an
  // empty base.
  const size_t cut = ProductFolderName.rfind(u" V");
  if (cut == Text::npos || cut == 0) return std::nullopt;
  const std::optional<ProductVersion> version = ParseVersion(ProductFolderName.substr(cut + 2));
  if (!version) return std::nullopt;
  return VersionedName{ProductFolderName.substr(0, cut), *version};
}

std::vector<OtherVersion> OtherVersionsIn(const Text& Game, const TProductSettings& Product) {
  std::vector<OtherVersion> found;
  const std::optional<VersionedName> own = SplitVersionedName(Product.ProductFolderName);
  if (!own || Game.empty()) return found;
  const Text prefix = u"Uninstall_" + own->Base + u" V";
  WIN32_FIND_DATAW data{};
  win::UniqueFindHandle search(FindFirstFileW(W(WithSeparator(Game) + prefix + u"*"), &data));
  if (!search) return found;
  do {
    // Plain files are passed over, and so are links and junctions, whose content lies elsewhere.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      continue;
    const Text name = FromW(data.cFileName);
    // "Uninstall_<product> V1.3 V1.3": the version twice.
    const Text rest = name.substr(prefix.size());
    // For "1.3 V1.3" the gap is at 3, and the text from 5 on must equal the first three
    // characters.
    const size_t gap = rest.find(u" V");
    if (gap == Text::npos || rest.substr(gap + 2) != rest.substr(0, gap)) continue;
    const std::optional<ProductVersion> version = ParseVersion(rest.substr(0, gap));
    if (!version || *version == own->Version) continue;
    OtherVersion other;
    other.Version = *version;
    other.VersionText = rest.substr(0, gap);
    other.UninstallFolder = WithSeparator(Game) + name + u"\\";
    if (!FileExists(other.UninstallFolder + u"uninstall.dat")) continue;
    other.EntryKey = UninstallEntryKey(name + u"\\");
    const Text ownFolder = Product.ProductFolderName;
    const Text otherFolder = own->Base + u" V" + other.VersionText;
    // The keys and the group are not looked up but derived from this version's own settings, with
    // the other version's folder name put in place of its own.
    other.ProductKey = Replaced(Product.ProductRegistryKey, ownFolder, otherFolder);
    other.StartMenuGroupFolder =
        Product.StartMenuGroupFolder.empty() ? Text() : Replaced(Product.StartMenuGroupFolder, ownFolder, otherFolder);
    found.push_back(std::move(other));
  } while (FindNextFileW(search.Get(), &data));
  // The search returns names in the file system's order, and as text "1.10" would come before
  // "1.9"; comparing the numbers puts 1.9 first.
  std::sort(found.begin(), found.end(),
            [](const OtherVersion& A, const OtherVersion& B) { return A.Version < B.Version; });
  return found;
}

bool OtherVersionTrusted(const OtherVersion& Other) {
  const Text stored = ReadRegStringNoThrow(Other.EntryKey, kScriptDigestValue);
  // A missing digest counts as a mismatch. Both sides are raised to capitals because hex digits
  // may be written either way.
  return !stored.empty() && UpperCaseText(stored) == UpperCaseText(FileSha256Hex(Other.UninstallFolder + u"uninstall.dat"));
}

std::vector<Text> TakenOverRecords(const OtherVersion& Older, const std::vector<Text>& Records,
                                   const Text& UninstallFolder, std::vector<Text>& Moves) {
  std::vector<Text> kept;
  const Text there = Older.UninstallFolder;
  // Swaps the old folder for the new one and keeps the rest of the path. Saved must lie inside the
  // old folder, so each call follows an Inside test, and UninstallFolder must bring its own
  // closing separator.
  const auto rebased = [&](const Text& Saved) { return UninstallFolder + Saved.substr(there.size()); };
  for (const Text& line : Records) {
    // Content lines have their own format and are tried first; whatever is not one goes to
    // ParseRecord.
    if (const std::optional<ContentLine> content = ParseContentRecord(line)) {
      if (!Inside(content->Path, there))
        kept.push_back(line);
      else
        kept.push_back(ContentRecord(rebased(content->Path), content->Content));
      continue;
    }
    const ScriptRecord record = ParseRecord(line);
    switch (record.Kind) {
      case RecordKind::Move:
        if (Inside(record.Field1, there)) continue;  // an earlier script or uninstaller of its own
        // With old folder U13 and new folder U14, "Move;C:\G\a;C:\G\U13\a" adds
        // "Move;C:\G\U13\a;C:\G\U14\a" to Moves and keeps "Move;C:\G\a;C:\G\U14\a". A later undo
        // thus looks for the original where it lies after the move.
        if (Inside(record.Field2, there)) {
          const Text here = rebased(record.Field2);
          Moves.push_back(JoinRecord(kKeyMove, {record.Field2, here}));
          kept.push_back(JoinRecord(kKeyMove, {record.Field1, here}));
        } else {
          kept.push_back(line);
        }
        continue;
      case RecordKind::Delete:
      case RecordKind::RmDir:
      case RecordKind::RenDel:
        if (Inside(record.Field1, there)) continue;
        // An add-on without a start-menu group has an empty text here, which must not be used as a
        // folder to compare with.
        if (!Older.StartMenuGroupFolder.empty() && Inside(record.Field1, Older.StartMenuGroupFolder)) continue;
        kept.push_back(line);
        continue;
      case RecordKind::DelRegValue:
      case RecordKind::DelRegKey:
        if (NamesKey(record, Older.EntryKey) || NamesKey(record, Older.ProductKey)) continue;
        kept.push_back(line);
        continue;
      case RecordKind::None:
        continue;  // notes of the older run
    }
  }
  return kept;
}

void RemoveTakenOverVersion(const OtherVersion& Older) {
  LogStep(u"Vorige Fassung V" + Older.VersionText + u" \u00FCbernommen und entfernt: " + Older.UninstallFolder);
  DeleteRegKey(Older.EntryKey, false);
  // The product key is addressed in both spellings, first with its two closing separators and then
  // with one. The InstallPath value goes before the key that holds it.
  Text product = Older.ProductKey;
  DeleteRegValue(product + u"InstallPath");
  DeleteRegKey(product, true);
  while (!product.empty() && product.back() == u'\\') product.pop_back();
  DeleteRegKey(product + u"\\", true);
  if (!Older.StartMenuGroupFolder.empty()) {
    WIN32_FIND_DATAW data{};
    win::UniqueFindHandle links(FindFirstFileW(W(Older.StartMenuGroupFolder + u"*.lnk"), &data));
    if (links) {
      do {
        DeleteFileW(W(Older.StartMenuGroupFolder + FromW(data.cFileName)));
      } while (FindNextFileW(links.Get(), &data));
    }
    // Only shortcuts were deleted, and RemoveDirectoryW takes only an empty folder, so a group in
    // which something else lies stays.
    RemoveDirectoryW(W(WithoutSeparator(Older.StartMenuGroupFolder)));
  }
  // Its folder holds no more than its uninstaller and empty folders now.
  for (const char16_t* name : {u"uninstall.exe", u"uninstall.exe.ren"}) {
    const Text file = Older.UninstallFolder + name;
    // DeleteFileW refuses a read-only file, so the attributes are reset first. A file that is
    // still there afterwards, such as a running uninstaller, is marked for deletion at the next
    // restart.
    SetFileAttributesW(W(file), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(W(file)) && FileExists(file)) MoveFileExW(W(file), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  }
  // The folder and the save folders below it, deepest last.
  std::vector<Text> folders = {Older.UninstallFolder};
  std::vector<Text> stack = {Older.UninstallFolder};
  while (!stack.empty()) {
    const Text folder = stack.back();
    stack.pop_back();
    WIN32_FIND_DATAW data{};
    win::UniqueFindHandle search(FindFirstFileW(W(folder + u"*"), &data));
    if (!search) continue;
    do {
      const Text name = FromW(data.cFileName);
      // "." and ".." would make the walk circle forever, and following a link would lead it out of
      // the old folder.
      if (name == u"." || name == u".." || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
          (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        continue;
      folders.push_back(folder + name + u"\\");
      stack.push_back(folder + name + u"\\");
    } while (FindNextFileW(search.Get(), &data));
  }
  // A folder enters the list before its subfolders, so going backwards empties each parent before
  // its own turn. Files still in a folder make the call fail and are kept.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(W(WithoutSeparator(*it)));
  if (FolderExists(Older.UninstallFolder)) LogStep(u"Ordner der vorigen Fassung bleibt (nicht leer): " + Older.UninstallFolder);
}

}  // namespace setup
