// The later steps of a run: the uninstaller and its entry in Windows' list,
// the manual's shortcut and the product's registry key, each recorded before
// it is made.
#include "InstallSteps.h"

#include <windows.h>

#include <functional>

#include "AddonIdentity.h"
#include "language/Language.h"
#include "record/RecordedShortcut.win.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "record/ScriptReplay.h"
#include "record/UninstallScript.h"
#include "system/DiskSteps.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/Registry.h"
#include "system/Shortcut.h"
#include "system/SystemErrors.h"
#include "text/PathText.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

namespace {

// The fixed second record of the product key: the same key as the stored
// ProductRegistryKey, written with a single trailing backslash.
const Text kProductKeyRecord = Text(u"DelRegKey;") + AddonIdentity::ProductKeyPath + u"\\";

// Record first, for every change of the later steps: Record reaches the
// journal before Change touches the machine, so that a run killed in
// between leaves a record of it; it joins the script (and so uninstall.dat)
// once the change was made, or in any case with AlwaysRecorded (steps whose
// record the script has always kept, made or not). Returns what Change
// returned.
bool RecordedChange(UninstallScript& Script, const Text& Record, const std::function<bool()>& Change,
                    bool AlwaysRecorded = false) {
  Script.Announce(Record);
  const bool made = Change();
  if (made || AlwaysRecorded) Script.Append(Record);
  return made;
}

// The product's own registry key with its install path, and its records.
void RegisterProduct(const TInstallJob& Job, UninstallScript& Script) {
  // The publisher's key holds the products of every add-on of the
  // publisher; it goes with this one only when this run created it (and
  // then only once it is empty).
  const bool vendorKeyExisted = RegKeyExists(AddonIdentity::VendorKeyPath);
  // The keys are made with the value: their records go to the journal
  // first (the undo of a killed run removes keys after their values).
  Script.Announce(JoinRecord(kKeyDelRegKey, {Job.Product.ProductRegistryKey}));
  if (!vendorKeyExisted) Script.Announce(JoinRecord(kKeyDelRegKey, {WithSeparator(AddonIdentity::VendorKeyPath)}));
  RecordedChange(Script, JoinRecord(kKeyDelRegValue, {WithSeparator(Job.Product.ProductRegistryKey) + u"InstallPath"}),
                 [&] { return WriteRegString(Job.Product.ProductRegistryKey, u"InstallPath", Job.Destination); });
  Script.AppendDelRegKey(Job.Product.ProductRegistryKey);
  Script.Append(kProductKeyRecord);
  if (!vendorKeyExisted && RegKeyExists(AddonIdentity::VendorKeyPath))
    Script.AppendDelRegKey(WithSeparator(AddonIdentity::VendorKeyPath));
}

// Today as yyyymmdd.
Text InstallDateText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t buffer[16] = {};
  swprintf(buffer, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return FromW(buffer);
}

// The KiB (rounded up) of the files that the records put in place: the
// installed files of "Delete;", "Move;" and "RenDel;" records that exist.
// The run knows the sizes of the files it placed; only the others are read.
uint32_t InstalledKiB(const ScriptLines& Lines, const RunFileNames& Placed) {
  uint64_t bytes = 0;
  for (const Text& line : Lines) {
    const ScriptRecord record = ParseRecord(line);
    if (record.Kind != RecordKind::Delete && record.Kind != RecordKind::Move && record.Kind != RecordKind::RenDel)
      continue;
    if (const std::optional<uint64_t> known = Placed.PlacedSize(record.Field1)) {
      bytes += *known;
      continue;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(W(record.Field1), GetFileExInfoStandard, &data)) continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    bytes += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  const uint64_t kib = (bytes + 1023) / 1024;
  return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}


}  // namespace

Text UninstallEntryKey(const Text& UninstallFolderName) {
  return WithSeparator(u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + UninstallFolderName);
}

namespace {

// The uninstaller's copy where no earlier installation's is (or one that no
// record of this add-on knows): recorded first, then copied.
bool InstallFreshUninstaller(const Text& Target, const Text& Source, const Text& Record, UninstallScript& Script,
                             DWORD& CopyError) {
  if (FileExists(Target)) {
    // An earlier installation's uninstaller: out of the way under a name of
    // its own first, so that a copy still held open elsewhere cannot block
    // the fresh one.
    const Text renamed = Target + u".ren";
    MoveFileW(W(Target), W(renamed));
    DeleteFileW(W(renamed));
  }

  return RecordedChange(Script, Record, [&] {
    if (CopyFileW(W(Source), W(Target), FALSE)) return true;
    CopyError = GetLastError();
    return false;
  });
}

// Registers the uninstaller at Target with Windows: the uninstall entry and
// its records.
bool RegisterUninstaller(const TInstallJob& Job, const Text& Target, UninstallScript& Script, TInstallView& View,
                         const RunFileNames& Placed) {
  const Text key = UninstallEntryKey(Job.Product.UninstallFolderName);
  // The entry's key is made with its first value: its record goes to the
  // journal first (the undo of a killed run removes keys after values).
  Script.Announce(JoinRecord(kKeyDelRegKey, {key}));
  // Every value is recorded, written or not, as it always was.
  const auto text = [&](const Text& Name, const Text& Value) {
    RecordedChange(Script, JoinRecord(kKeyDelRegValue, {key + Name}), [&] { return WriteRegString(key, Name, Value); },
                   true);
  };
  const auto number = [&](const Text& Name, uint32_t Value) {
    RecordedChange(Script, JoinRecord(kKeyDelRegValue, {key + Name}), [&] { return WriteRegDword(key, Name, Value); },
                   true);
  };
  text(u"DisplayName", Job.Product.ProductTitle);
  text(u"UninstallString", u"\"" + Target + u"\"");
  text(u"Publisher", Job.Product.PublisherText);
  text(u"QuietUninstallString", u"\"" + Target + u"\" /SILENT /SUPPRESSMSGBOXES");
  // What the system's list of installed programs shows besides.
  text(u"DisplayVersion", AddonIdentity::Version);
  text(u"DisplayIcon", Target);
  text(u"InstallLocation", Job.Destination);
  // Where the game folder leads now: the uninstaller, which runs elevated,
  // does nothing when the folder leads elsewhere by then (a link put in
  // its place).
  text(kGameFolderFinalValue, WithSeparator(FinalPathOf(Job.Destination)));
  text(u"InstallDate", InstallDateText());
  number(u"EstimatedSize", InstalledKiB(Script.Lines(), Placed));
  number(u"NoModify", 1);
  number(u"NoRepair", 1);
  // Written once the script is complete (see RunInstallation).
  Script.AppendDelRegValue(key + kScriptDigestValue);
  Script.AppendDelRegKey(key);

  View.ProcessMessages();
  return true;
}

}  // namespace

bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, Text* Failure,
                        const RunFileNames& Placed, std::vector<Text>* KeptEarlier) {
  const Text target = WithSeparator(WithSeparator(Job.Destination) + Job.Product.UninstallFolderName) + u"uninstall.exe";
  const Text source = Job.SetupFolder + u"uninstall.exe";
  const Text record = JoinRecord(kKeyRenDel, {target});

  DWORD copyError = ERROR_SUCCESS;
  bool copied = false;
  if (KeptEarlier && FileExists(target) && Script.EarlierRecordHolds(record)) {
    // The earlier installation's uninstaller, which its record removes: it
    // moves aside (a copy still held open elsewhere cannot block the fresh
    // one) and comes back when the run is taken back.
    // What an earlier run left under the name that its removal uses goes.
    DeleteFileW(W(target + u".ren"));
    const Text kept = FreeSavePath(FolderPart(target), u"uninstall.exe.vorher");
    const Text keep = JoinRecord(kKeyMove, {target, kept});
    Script.Announce(keep);
    KeptEarlier->push_back(keep);
    NoteDiskStep(DiskStep::Move, target);
    if (MoveFileExW(W(target), W(kept), MOVEFILE_COPY_ALLOWED)) {
      copied = CopyFileW(W(source), W(target), TRUE) != FALSE;
    }
    if (!copied) copyError = GetLastError();
  } else {
    copied = InstallFreshUninstaller(target, source, record, Script, copyError);
  }
  if (!copied) {
    SetLastError(copyError);
    const Text reason = LastErrorText(true);
    Script.AppendErrorCopyUninstall(reason, target, source);
    if (Failure)
      *Failure = Fmt(u"Das Deinstallationsprogramm kann nicht nach\n%s\nkopiert werden. %s", target, reason);
    View.ProcessMessages();
    return false;
  }
  return RegisterUninstaller(Job, target, Script, View, Placed);
}

namespace {

// The manual's shortcut in the start-menu group folder.
bool CreateManualShortcut(const TInstallJob& Job, const Text& Folder, const Text& FileName, const Text& LinkName,
                          UninstallScript& Script, TInstallView& View) {
  const Text target = WithSeparator(Folder) + FileName;
  if (!FileName.empty() && FileExists(target)) {
    Text linkPath;
    // The windows stay responsive between the shell's calls.
    CreateShortcutLogged(target, LinkName, LinkInFolder, Job.Product.StartMenuGroupFolder, Text(), Text(), Text(),
                         Script, linkPath, [&View] { View.ProcessMessages(); });
  } else {
    Script.AppendCreateError(GetLastError(), target);
  }
  return true;
}

}  // namespace

bool InstallShortcuts(const TInstallJob& Job, UninstallScript& Script, TInstallView& View) {
  ForceDirectoriesLogged(Job.Product.StartMenuGroupFolder, &Script);
  View.ProcessMessages();
  const Text linkName = Fmt(GetLangText(986, u"%s PDF Handbuch ansehen.lnk"), Job.Product.ProductFullTitle);
  CreateManualShortcut(Job, Job.Destination + Job.Product.ManualSubfolder, Job.Product.ManualFileName, linkName, Script,
                       View);
  View.ProcessMessages();
  return true;
}

// The steps that follow the archive; false when the run ends early, with
// the reason in Failure.
bool RunLaterSteps(const TInstallJob& Job, UninstallScript& Script, TInstallView& View, const RunFileNames& Placed,
                   std::vector<Text>& KeptEarlier, Text& Failure) {
  const Text cancelled = u"Die Installation wurde abgebrochen.";
  View.SetStepText(u"Installiere Uninstaller ... ");
  if (View.CancelRequested()) {
    Failure = cancelled;
    return false;
  }
  if (!InstallUninstaller(Job, Script, View, &Failure, Placed, &KeptEarlier)) return false;

  View.SetStepText(u"Installiere Shortcuts ... ");
  if (View.CancelRequested()) {
    Failure = cancelled;
    return false;
  }
  if (!InstallShortcuts(Job, Script, View)) return false;

  View.SetStepText(u"Registriere in Registry ... ");
  RegisterProduct(Job, Script);
  return true;
}

}  // namespace setup
