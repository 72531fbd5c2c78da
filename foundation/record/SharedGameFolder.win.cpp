#include "record/SharedGameFolder.h"

#include <windows.h>

#include <algorithm>

#include "record/ReplayRoots.h"
#include "record/ScriptDigest.h"
#include "record/UninstallScript.h"
#include "system/DiskSteps.h"
#include "system/FilePaths.h"
#include "system/Registry.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"
#include "system/WinHandle.h"
#include "text/AppError.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace {

bool SameText(const Text& A, const Text& B) { return UpperCaseText(A) == UpperCaseText(B); }

Text EntryKeyOf(const Text& UninstallFolderName) {
  return u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UninstallFolderName + u"\\";
}

}  // namespace

Text UninstallerNamedBy(const Text& EntryKey) {
  Text program = ReadRegStringNoThrow(EntryKey, u"UninstallString");
  if (program.size() >= 2 && program.front() == u'"') program = program.substr(1, program.find(u'"', 1) - 1);
  return program;
}

OtherLayers::OtherLayers(const Text& Game, const Text& OwnUninstallFolder) {
  WIN32_FIND_DATAW data{};
  win::UniqueFindHandle search(FindFirstFileW(W(WithSeparator(Game) + u"Uninstall_*"), &data));
  if (!search) return;
  do {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      continue;
    const Text name = FromW(data.cFileName);
    Installation other;
    other.UninstallFolder = WithSeparator(Game) + name + u"\\";
    if (SameText(other.UninstallFolder, WithSeparator(OwnUninstallFolder))) continue;
    const Text script = other.UninstallFolder + u"uninstall.dat";
    if (!ScriptFileExists(script)) continue;
    other.EntryKey = EntryKeyOf(name);
    std::string bytes;
    try {
      bytes = ReadScriptFileBytes(script);
    } catch (const AppError&) {
      continue;
    }
    // Only a record that its own entry vouches for is read, and only one
    // whose uninstaller is the one in that folder.
    const Text digest = ReadRegStringNoThrow(other.EntryKey, kScriptDigestValue);
    if (digest.empty() || !SameText(digest, Sha256Hex(bytes))) continue;
    if (!SameText(WithSeparator(FolderPart(UninstallerNamedBy(other.EntryKey))), other.UninstallFolder)) continue;
    other.Lines = DecodeScript(bytes, AnsiCodePage());
    const size_t owner = installations_.size();
    for (const Text& line : other.Lines) {
      const ScriptRecord record = ParseRecord(line);
      if (record.Kind == RecordKind::Move && PathInside(record.Field2, other.UninstallFolder))
        byPath_.emplace(UpperCaseText(record.Field1), Saved{owner, record.Field2});
    }
    installations_.push_back(std::move(other));
  } while (FindNextFileW(search.Get(), &data));
}

const OtherLayers::Saved* OtherLayers::Find(const Text& Path, const Fingerprint& Ours) const {
  const auto [first, last] = byPath_.equal_range(UpperCaseText(Path));
  for (auto it = first; it != last; ++it) {
    const Fingerprint* saved = Fingerprints(installations_[it->second.Owner].Lines).Of(it->second.SavedPath);
    if (saved && *saved == Ours) return &it->second;
  }
  return nullptr;
}

bool OtherLayers::Above(const Text& Path, const Fingerprint& Ours) const {
  return !byPath_.empty() && Find(Path, Ours) != nullptr;
}

const OtherLayers::Saved* OtherLayers::Written(const Text& Path, const Text& OurSaved,
                                               const Fingerprints& OurRecorded) const {
  const Fingerprint* saved = OurSaved.empty() ? nullptr : OurRecorded.Of(OurSaved);
  return saved && !byPath_.empty() ? Find(Path, *saved) : nullptr;
}

bool OtherLayers::HandsUp(const Text& Path, const Fingerprint& Ours, const Text& OurSaved,
                          const Fingerprints& OurRecorded) const {
  return Above(Path, Ours) || Written(Path, OurSaved, OurRecorded) != nullptr;
}

bool OtherLayers::PassUp(const Text& Path, const Fingerprint& Ours, const Text& OurSaved,
                         const Fingerprints& OurRecorded, const std::function<void()>& BeforeMove) {
  const Saved* above = Find(Path, Ours);
  // The layer's record already says that its saved file holds our saved
  // original: a run that wrote it died before the move.
  const bool written = !above && (above = Written(Path, OurSaved, OurRecorded)) != nullptr;
  if (!above) return false;
  Installation& layer = installations_[above->Owner];
  const Text layerSaved = above->SavedPath;
  const std::vector<Text> earlier = layer.Lines;
  std::vector<Text> lines = layer.Lines;
  if (OurSaved.empty()) {
    for (Text& line : lines) {
      const ScriptRecord record = ParseRecord(line);
      if (record.Kind == RecordKind::Move && SameText(record.Field1, Path) && SameText(record.Field2, layerSaved))
        line = JoinRecord(kKeyDelete, {Path});
    }
    // Its saved file (our file, which it had saved) stays on its record
    // until it is gone: a run that dies before deleting it leaves it to
    // that add-on's removal.
    lines.push_back(JoinRecord(kKeyDelete, {layerSaved}));
  } else {
    const Fingerprint* saved = OurRecorded.Of(OurSaved);
    const std::optional<Fingerprint> now = FingerprintOfFile(OurSaved);
    if (!now || (saved && !(*saved == *now))) {
      LogStep(u"Nicht weitergegeben, die gesicherte Datei ist nicht mehr die gesicherte: " + OurSaved);
      return false;
    }
    lines.push_back(ContentRecord(layerSaved, *now));
  }
  // The layer's record first, sealed by its digest, then its saved file: a
  // run that dies in between leaves a record that tells the next run what
  // is still to move (Written), and the layer's own removal a record that it
  // can carry out.
  if (!written && !Rewrite(layer, std::move(lines), nullptr)) return false;
  if (BeforeMove) BeforeMove();
  SetFileAttributesW(W(layerSaved), FILE_ATTRIBUTE_NORMAL);
  bool moved = false;
  if (OurSaved.empty()) {
    NoteDiskStep(DiskStep::Delete, layerSaved);
    moved = DeleteFileW(W(layerSaved)) || !FileExists(layerSaved);
  } else {
    NoteDiskStep(DiskStep::Move, OurSaved);
    moved = MoveFileExW(W(OurSaved), W(layerSaved), MOVEFILE_REPLACE_EXISTING) != FALSE;
  }
  if (!moved) {
    LogStep(u"Nicht weitergegeben: " + (OurSaved.empty() ? layerSaved : OurSaved) + u" " + LastErrorText(true));
    // Its record as it was, so that its own removal finds its saved file
    // as recorded.
    if (!written) Rewrite(layer, earlier, nullptr);
    return false;
  }
  LogStep(u"An das Addon dar\u00FCber weitergegeben: " + Path + u" (" + layer.UninstallFolder + u")");
  return true;
}

bool OtherLayers::Rewrite(Installation& Layer, std::vector<Text> Lines, const std::function<bool()>& Between) {
  const std::string bytes = EncodeScript(Lines, AnsiCodePage());
  // Its new digest first, then the change to its files, then its record: a
  // run that dies in between leaves a record that one of its two digests
  // covers.
  if (!WriteRegString(Layer.EntryKey, kScriptDigestNextValue, Sha256Hex(bytes)) || !FlushRegKey(Layer.EntryKey)) {
    LogStep(u"Nicht weitergegeben, der Eintrag l\u00E4sst sich nicht schreiben: " + Layer.EntryKey);
    return false;
  }
  if (Between && !Between()) {
    DeleteRegValue(Layer.EntryKey + kScriptDigestNextValue);
    return false;
  }
  try {
    const std::string written = SaveScriptFile(Lines, Layer.UninstallFolder + u"uninstall.dat");
    WriteRegString(Layer.EntryKey, kScriptDigestValue, Sha256Hex(written));
    DeleteRegValue(Layer.EntryKey + kScriptDigestNextValue);
    FlushRegKey(Layer.EntryKey);
  } catch (const AppError& e) {
    LogStep(u"Aufzeichnung des anderen Addons nicht geschrieben: " + e.Message());
    return false;
  }
  Layer.Lines = std::move(Lines);
  return true;
}

void OtherLayers::PassUpFolders(const std::vector<Text>& Folders) {
  std::vector<std::vector<Text>> added(installations_.size());
  for (const Text& folder : Folders) {
    if (!FolderExists(folder)) continue;
    for (size_t i = 0; i < installations_.size(); ++i) {
      const std::vector<Text>& lines = installations_[i].Lines;
      const Text line = JoinRecord(kKeyRmDir, {folder});
      const bool uses = std::any_of(lines.begin(), lines.end(), [&](const Text& L) {
        const ScriptRecord record = ParseRecord(L);
        return (record.Kind == RecordKind::Delete || record.Kind == RecordKind::Move) &&
               PathInside(record.Field1, folder) && !SameText(WithSeparator(record.Field1), WithSeparator(folder));
      });
      if (!uses || std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
      added[i].push_back(line);
      break;
    }
  }
  for (size_t i = 0; i < installations_.size(); ++i) {
    if (added[i].empty()) continue;
    std::vector<Text> lines = installations_[i].Lines;
    lines.insert(lines.end(), added[i].begin(), added[i].end());
    if (Rewrite(installations_[i], std::move(lines), nullptr))
      LogStep(u"Ordner an das Addon dar\u00FCber weitergegeben: " + installations_[i].UninstallFolder);
  }
}
