#include <windows.h>
#include <shlobj.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "AddonIdentity.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "system/DiskSteps.h"
#include "system/NtFileCalls.h"
#include "text/PathText.h"
#include "record/ReplayRoots.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptReplay.h"
#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace {

Text WithoutTrailingSeparators(Text Path) {
  while (Path.size() > 3 && Path.back() == u'\\') Path.pop_back();
  return Path;
}

// The final path of what Handle refers to (links followed); empty text when
// it lies on no drive.
Text FinalPathOf(HANDLE Handle) {
  const Text final = FinalPathOfHandle(Handle);
  return final.rfind(u"\\\\", 0) == 0 ? Text() : final;
}

// Opens an existing file or folder with Access, sharing every use of it, so
// that holding it open hinders nobody.
win::UniqueHandle OpenShared(const Text& Path, DWORD Access, DWORD Flags) {
  return win::UniqueHandle(CreateFileW(W(Path), Access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | Flags, nullptr));
}

// The final path of an existing file or folder; empty text when it cannot be
// opened or lies on no drive.
Text OpenedFinalPath(const Text& Path) {
  const win::UniqueHandle file = OpenShared(Path, 0, 0);
  return file ? FinalPathOf(file.Get()) : Text();
}

// The path with the links of its deepest existing part followed: that part
// is replaced by its final path, the parts that do not exist are kept.
// Empty text when no part of it can be opened.
Text ResolvedPath(const Text& Path) {
  Text existing = WithoutTrailingSeparators(Path);
  Text rest;
  for (;;) {
    const Text final = OpenedFinalPath(existing);
    if (!final.empty()) {
      Text resolved = final;
      while (resolved.size() > 2 && resolved.back() == u'\\') resolved.pop_back();
      resolved += rest;
      return resolved.size() == 2 ? resolved + u"\\" : resolved;
    }
    if (existing.size() <= 3) return Text();
    const Text parent = WithoutTrailingSeparators(ParentFolder(existing));
    if (parent.size() >= existing.size()) return Text();
    rest = existing.substr(parent.size() == 3 ? 2 : parent.size()) + rest;
    existing = parent;
  }
}

// The system's absolute form of Path must be the path as written.
Refusal JudgeSystemForm(const Text& Path) {
  const Text full = SystemFullPath(Path);
  if (full.empty()) return Refusal::NotPlainPath;
  if (WithoutTrailingSeparators(full) != WithoutTrailingSeparators(Path)) return Refusal::NotPlainPath;
  return JudgePathText(full);
}

bool IsLink(DWORD Attributes) {
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsPlainFolder(DWORD Attributes) {
  return Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (Attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// One name inside an open folder, in the form the system's calls take it:
// the name is looked up in that folder, wherever the folder lies now.
class NameInFolder {
 public:
  NameInFolder(HANDLE Folder, const Text& Name) : name_(W(Name)) {
    const size_t bytes = name_.size() * sizeof(wchar_t);
    usable_ = !name_.empty() && bytes < 0xFFFF;
    unicode_.Buffer = name_.data();
    unicode_.Length = unicode_.MaximumLength = usable_ ? static_cast<USHORT>(bytes) : 0;
    InitializeObjectAttributes(&attributes_, &unicode_, OBJ_CASE_INSENSITIVE, Folder, nullptr);
  }
  NameInFolder(const NameInFolder&) = delete;
  NameInFolder& operator=(const NameInFolder&) = delete;

  bool Usable() const { return usable_; }
  OBJECT_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  std::wstring name_;
  bool usable_ = false;
  UNICODE_STRING unicode_{};
  OBJECT_ATTRIBUTES attributes_{};
};

// The status of a name in a held folder that leads elsewhere (a link the
// system does not tell from its target).
constexpr NTSTATUS kLeadsElsewhere = STATUS_REPARSE_POINT_NOT_RESOLVED;

// Opens the file Name of the held Folder with Access: by its name in that
// folder (a link of that name itself where the system can tell it from its
// target), and only once its final path shows that it is the file of that
// name in that folder: a link that the system followed all the same leads
// elsewhere (its folder is not the folder's final path now) and is left
// alone (kLeadsElsewhere). The folder's final path seen when it was opened
// is compared first; only when the file's differs is the folder asked again
// (it may have been moved since). Gives the system's status.
NTSTATUS OpenInFolder(const HeldFolder& Folder, const Text& Name, ACCESS_MASK Access, win::UniqueHandle& File,
                      ULONG Options = 0) {
  NameInFolder name(Folder.Handle.Get(), Name);
  if (!name.Usable()) return STATUS_OBJECT_NAME_INVALID;
  IO_STATUS_BLOCK io{};
  HANDLE opened = nullptr;
  const NTSTATUS status = NtCreateFile(&opened, Access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, name.Attributes(), &io,
                                       nullptr, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                       FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT |
                                           FILE_SYNCHRONOUS_IO_NONALERT | Options,
                                       nullptr, 0);
  if (!NT_SUCCESS(status)) return status;
  win::UniqueHandle file(opened);
  const Text final = FolderPart(FinalPathOf(opened));
  const auto same = [](const Text& A, const Text& B) {
    return !A.empty() && !B.empty() && PathInside(A, B) && PathInside(B, A);
  };
  if (!same(final, Folder.Final) && !same(final, FinalPathOf(Folder.Handle.Get()))) return kLeadsElsewhere;
  File = std::move(file);
  return STATUS_SUCCESS;
}

// Gives the open File the name Name in the open folder To (replacing a file
// of that name when Replace says so): the file moves by its handle into the
// folder by its handle, whatever lies at their paths now.
bool RenameInto(HANDLE File, HANDLE To, const Text& Name, bool Replace) {
  const std::wstring name = W(Name);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = Replace ? TRUE : FALSE;
  info->RootDirectory = To;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  return NT_SUCCESS(
      NtSetInformationFile(File, &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation));
}

// Deletes the open file through its handle (opened with DELETE and
// FILE_WRITE_ATTRIBUTES). A read-only, hidden or system file is deleted with
// the archive attribute alone and keeps its attributes when it still cannot
// go. Gives the system's status.
NTSTATUS DisposeOpened(HANDLE Opened) {
  FILE_DISPOSITION_INFO dispose{TRUE};
  if (SetFileInformationByHandle(Opened, FileDispositionInfo, &dispose, sizeof dispose)) return STATUS_SUCCESS;
  const DWORD error = GetLastError();
  const NTSTATUS refused = error == ERROR_SHARING_VIOLATION ? STATUS_SHARING_VIOLATION
                           : error == ERROR_ACCESS_DENIED   ? STATUS_ACCESS_DENIED
                                                            : STATUS_CANNOT_DELETE;
  FILE_BASIC_INFO basic{};
  constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  if (!GetFileInformationByHandleEx(Opened, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & kInTheWay) == 0)
    return refused;
  const DWORD attributes = basic.FileAttributes;
  basic = FILE_BASIC_INFO{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  if (!SetFileInformationByHandle(Opened, FileBasicInfo, &basic, sizeof basic)) return refused;
  if (SetFileInformationByHandle(Opened, FileDispositionInfo, &dispose, sizeof dispose)) return STATUS_SUCCESS;
  basic.FileAttributes = attributes;
  SetFileInformationByHandle(Opened, FileBasicInfo, &basic, sizeof basic);
  return refused;
}

// Deletes the file Name of the held Folder, opened as OpenInFolder opens it,
// through its handle (DisposeOpened). Gives the system's status.
NTSTATUS DeleteInFolder(const HeldFolder& Folder, const Text& Name) {
  win::UniqueHandle file;
  const NTSTATUS status = OpenInFolder(Folder, Name, DELETE | FILE_WRITE_ATTRIBUTES, file);
  if (!NT_SUCCESS(status)) return status;
  return DisposeOpened(file.Get());
}

// Whether the open file holds Recorded: read from its start to its end, a
// file longer than recorded stops the reading at once. Nothing when it
// cannot be read.
std::optional<bool> HoldsContent(HANDLE Opened, const Fingerprint& Recorded) {
  // One buffer per thread, as large as the files need, at most 1 MiB.
  constexpr uint64_t kMostChunk = 1u << 20;
  thread_local std::vector<unsigned char> buffer;
  const size_t chunk = static_cast<size_t>(std::min<uint64_t>(Recorded.Size + 1, kMostChunk));
  if (buffer.size() < chunk) buffer.resize(chunk);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(Opened, buffer.data(), static_cast<DWORD>(chunk), &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    total += got;
    if (total > Recorded.Size) return false;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
  }
  return total == Recorded.Size && static_cast<uint32_t>(crc) == Recorded.Crc;
}

// The status of an open that found no such name in the folder, or found the
// folder itself on its way out.
bool MissingFrom(NTSTATUS Status) {
  return Status == STATUS_OBJECT_NAME_NOT_FOUND || Status == STATUS_OBJECT_PATH_NOT_FOUND ||
         Status == STATUS_DELETE_PENDING || Status == STATUS_FILE_DELETED;
}

}  // namespace

RecordJudge::RecordJudge(const OwnedRoots& Roots) : roots_(Roots) {
  for (const Text& folder : Roots.Folders) folders_.push_back(Root{folder});
  saveFolder_.push_back(Root{Roots.SaveFolder});
}

const Text& RecordJudge::FinalOf(Root& Owner) {
  if (!Owner.Asked) {
    Owner.Final = ResolvedPath(Owner.Path);
    Owner.Asked = true;
  }
  return Owner.Final;
}

// Path, judged by the text rules already, lies inside the root also when
// every link on the way is followed.
bool RecordJudge::InsideAfterLinks(const Text& Path, Root& Owner) {
  const Text& root = FinalOf(Owner);
  const Text path = ResolvedPath(Path);
  return !path.empty() && !root.empty() && PathInside(path, root);
}

// Path itself is no link when it exists, and every folder from the one
// holding it up to the root is a plain folder (no junction, no link). A
// drive's root cannot be swapped for anything and is not read.
bool RecordJudge::PlainFolderChain(const Text& Path, const Root& Owner) const {
  if (IsLink(GetFileAttributesW(W(Path)))) return false;
  for (Text folder = FolderPart(Path); !IsPathRoot(folder) && PathInside(folder, Owner.Path);
       folder = ParentFolder(folder)) {
    if (!IsPlainFolder(GetFileAttributesW(W(WithoutTrailingSeparators(folder))))) return false;
  }
  return true;
}

// Opens Folder and keeps it open when it is a folder of its own (no link)
// whose final path lies inside the root.
bool RecordJudge::Hold(const Text& Folder, Root& Owner) {
  // Records come folder by folder; a script of many folders keeps only the
  // latest ones open.
  constexpr size_t kMostHeld = 64;
  if (heldFolders_.size() >= kMostHeld) heldFolders_.clear();
  win::UniqueHandle folder =
      OpenShared(WithoutTrailingSeparators(Folder), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | SYNCHRONIZE,
                 FILE_FLAG_OPEN_REPARSE_POINT);
  if (!folder) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.Get(), &info) || !IsPlainFolder(info.dwFileAttributes)) return false;
  const Text& root = FinalOf(Owner);
  const Text final = FinalPathOf(folder.Get());
  if (root.empty() || final.empty() || !PathInside(final, root)) return false;
  heldFolders_[Folder] = std::make_shared<HeldFolder>(HeldFolder{std::move(folder), final});
  return true;
}

Refusal RecordJudge::JudgeFile(const Text& Path, std::vector<Root>& Candidates, Use Kind) {
  const Refusal form = JudgeSystemForm(Path);
  if (form != Refusal::None) return form;
  for (Root& root : Candidates) {
    if (!PathInside(Path, root.Path)) continue;
    if (Kind == Use::Folder) return InsideAfterLinks(Path, root) ? Refusal::None : Refusal::ThroughLink;
    const Text folder = FolderPart(Path);
    const bool named = !folder.empty() && Path.back() != u'\\';
    if (!named) return InsideAfterLinks(Path, root) ? Refusal::None : Refusal::ThroughLink;
    auto held = heldFolders_.find(folder);
    if (held != heldFolders_.end() && Kind == Use::File) {
      // Other records than deletions name the path again: the folders on
      // the way are read again, since one of them may have been swapped
      // for a link since.
      if (PlainFolderChain(Path, root)) return Refusal::None;
      heldFolders_.erase(held);
      held = heldFolders_.end();
    }
    // A deletion goes through the folder's handle. The first of its folder
    // is also judged in full: the file itself may be a link.
    if (Kind == Use::DeletedFile && held != heldFolders_.end()) return Refusal::None;
    if (Kind == Use::DeletedFile && Hold(folder, root))
      return InsideAfterLinks(Path, root) ? Refusal::None : Refusal::ThroughLink;
    if (!InsideAfterLinks(Path, root)) return Refusal::ThroughLink;
    if (Kind == Use::File && PlainFolderChain(Path, root)) Hold(folder, root);
    return Refusal::None;
  }
  if (Kind == Use::Folder) {
    // An empty folder above a root: it must be a folder of its own.
    return IsLink(GetFileAttributesW(W(Path))) ? Refusal::ThroughLink : Refusal::None;
  }
  return Refusal::OutsideRoots;
}

Refusal RecordJudge::Judge(const ScriptRecord& Record) {
  const Refusal text = JudgeRecordText(Record, roots_);
  if (text != Refusal::None) return text;
  switch (Record.Kind) {
    case RecordKind::Move: {
      const Refusal installed = JudgeFile(Record.Field1, folders_, Use::File);
      if (installed != Refusal::None || Record.Field2.empty()) return installed;
      return JudgeFile(Record.Field2, saveFolder_, Use::File);
    }
    case RecordKind::Delete:
      return JudgeFile(Record.Field1, folders_, Use::DeletedFile);
    case RecordKind::RenDel:
      return JudgeFile(Record.Field1, folders_, Use::File);
    case RecordKind::RmDir:
      return JudgeFile(Record.Field1, folders_, Use::Folder);
    default:
      return Refusal::None;
  }
}

Refusal RecordJudge::Carry(const ScriptRecord& Record, bool* TookEffect) {
  bool done = false;
  const auto verdict = [&](Refusal Result) {
    if (TookEffect) *TookEffect = Result == Refusal::None && done;
    return Result;
  };
  if (Record.Kind == RecordKind::Move || Record.Kind == RecordKind::RenDel) {
    const std::optional<Refusal> byHandle = CarryThroughFolders(Record, done);
    if (byHandle) return verdict(*byHandle);
  }
  // Only a file's name is deleted inside its folder's handle (a "Delete;"
  // ending in a separator is an archive's folder entry).
  if (Record.Kind != RecordKind::Delete || Record.Field1.empty() || Record.Field1.back() == u'\\') {
    done = ApplyRecord(Record, ReplayMode::Uninstall);
    return verdict(Refusal::None);
  }
  const Text folder = FolderPart(Record.Field1);
  for (bool again = false;; again = true) {
    const auto held = heldFolders_.find(folder);
    if (held == heldFolders_.end()) {
      done = ApplyRecord(Record, ReplayMode::Uninstall);
      return verdict(Refusal::None);
    }
    const NTSTATUS status = DeleteInFolder(*held->second, Record.Field1.substr(folder.size()));
    if (status == kLeadsElsewhere) return verdict(Refusal::ThroughLink);
    if (!MissingFrom(status) || again) {
      done = NT_SUCCESS(status) || MissingFrom(status);
      return verdict(Refusal::None);
    }
    heldFolders_.erase(held);
    const Refusal judged = Judge(Record);
    if (judged != Refusal::None) return verdict(judged);
  }
}

std::optional<Refusal> RecordJudge::CarryThroughFolders(const ScriptRecord& Record, bool& Done) {
  const Text folder = FolderPart(Record.Field1);
  const Text name = Record.Field1.substr(folder.size());
  const auto installed = heldFolders_.find(folder);
  if (name.empty() || installed == heldFolders_.end()) return std::nullopt;
  if (Record.Kind == RecordKind::RenDel) {
    // The running uninstaller's file moves out of its name inside its folder,
    // and goes when nothing runs it any more.
    win::UniqueHandle file;
    NTSTATUS status = OpenInFolder(*installed->second, name, DELETE, file);
    if (status == kLeadsElsewhere) return Refusal::ThroughLink;
    if (MissingFrom(status)) {
      Done = true;
      return Refusal::None;
    }
    if (!NT_SUCCESS(status)) return Refusal::None;
    // What an earlier removal left under the new name is in its way.
    status = DeleteInFolder(*installed->second, name + u".ren");
    if (status == kLeadsElsewhere) return Refusal::ThroughLink;
    if (!RenameInto(file.Get(), installed->second->Handle.Get(), name + u".ren", false)) return Refusal::None;
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(file.Get(), FileDispositionInfo, &dispose, sizeof dispose);
    Done = true;
    return Refusal::None;
  }
  const Text savedFolder = FolderPart(Record.Field2);
  const Text savedName = Record.Field2.substr(savedFolder.size());
  const auto saved = heldFolders_.find(savedFolder);
  if (savedName.empty() || saved == heldFolders_.end()) return std::nullopt;
  // The saved original, found in its folder, before anything goes.
  win::UniqueHandle original;
  NTSTATUS status = OpenInFolder(*saved->second, savedName, DELETE, original);
  if (status == kLeadsElsewhere) return Refusal::ThroughLink;
  if (!NT_SUCCESS(status)) return Refusal::None;
  status = DeleteInFolder(*installed->second, name);
  if (status == kLeadsElsewhere) return Refusal::ThroughLink;
  if (!NT_SUCCESS(status) && !MissingFrom(status)) return Refusal::None;
  NoteDiskStep(DiskStep::Move, Record.Field2);
  Done = RenameInto(original.Get(), installed->second->Handle.Get(), name, true);
  return Refusal::None;
}

std::optional<HeldName> RecordJudge::HeldTarget(const ScriptRecord& Record) const {
  if (Record.Kind != RecordKind::Delete || Record.Field1.empty() || Record.Field1.back() == u'\\') return std::nullopt;
  const Text folder = FolderPart(Record.Field1);
  const auto held = heldFolders_.find(folder);
  if (folder.empty() || held == heldFolders_.end()) return std::nullopt;
  return HeldName{held->second, Record.Field1.substr(folder.size())};
}

void RecordJudge::ReleaseFolders() { heldFolders_.clear(); }

HeldDeletion DeleteHeldIfUnchanged(const HeldName& Target, const Fingerprint* Recorded) {
  win::UniqueHandle file;
  const NTSTATUS status = OpenInFolder(*Target.Folder, Target.Name,
                                       DELETE | FILE_WRITE_ATTRIBUTES | (Recorded ? FILE_READ_DATA : 0), file,
                                       FILE_SEQUENTIAL_ONLY);
  if (status == kLeadsElsewhere) return HeldDeletion::LeadsElsewhere;
  if (MissingFrom(status)) return HeldDeletion::Missing;
  if (!NT_SUCCESS(status)) return HeldDeletion::NotDeleted;
  if (Recorded) {
    const std::optional<bool> holds = HoldsContent(file.Get(), *Recorded);
    if (!holds) return HeldDeletion::NotDeleted;
    if (!*holds) return HeldDeletion::ChangedSince;
  }
  return NT_SUCCESS(DisposeOpened(file.Get())) ? HeldDeletion::Deleted : HeldDeletion::NotDeleted;
}

void RecordJudge::PinRootFinalPath(const Text& RootFolder, const Text& Final) {
  for (Root& root : folders_) {
    if (root.Path != RootFolder) continue;
    root.Final = Final;
    root.Asked = true;
  }
}

Text FinalPathOf(const Text& Path) { return WithoutTrailingSeparators(ResolvedPath(Path)); }

Refusal JudgeRecord(const ScriptRecord& Record, const OwnedRoots& Roots) { return RecordJudge(Roots).Judge(Record); }

OwnedRoots InstallationRoots(const Text& UninstallFolder) {
  OwnedRoots roots;
  const Text uninstallFolder = WithSeparator(UninstallFolder);
  roots.SaveFolder = uninstallFolder;
  roots.Folders.push_back(ParentFolder(uninstallFolder));
  wchar_t programs[MAX_PATH + 1] = {};
  if (SHGetSpecialFolderPathW(nullptr, programs, CSIDL_COMMON_PROGRAMS, FALSE))
    roots.Folders.push_back(WithSeparator(FromW(programs)) + AddonIdentity::StartMenuGroup);
  roots.RegistryKeys.push_back(AddonIdentity::ProductKeyPath);
  roots.RegistryKeys.push_back(AddonIdentity::UninstallEntryKey);
  roots.VendorKey = AddonIdentity::VendorKeyPath;
  return roots;
}
