#include <windows.h>

#include <vector>

#include "FilePaths.h"
#include "PathText.h"
#include "ReplayRoots.h"
#include "WinHandle.h"

namespace {

Text WithoutTrailingSeparators(Text Path) {
  while (Path.size() > 3 && Path.back() == u'\\') Path.pop_back();
  return Path;
}

// The final path of an existing file or folder (links followed), without the
// "\\?\" prefix; empty text when it cannot be opened or lies on no drive.
Text OpenedFinalPath(const Text& Path) {
  UniqueHandle file(CreateFileW(W(Path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return Text();
  std::vector<wchar_t> buffer(1024, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= buffer.size()) {
    buffer.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= buffer.size()) return Text();
  Text result = FromW(buffer.data());
  if (result.rfind(u"\\\\?\\UNC\\", 0) == 0) return Text();
  if (result.rfind(u"\\\\?\\", 0) == 0) result.erase(0, 4);
  return result;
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

}  // namespace

RecordJudge::RecordJudge(const OwnedRoots& Roots) : roots_(Roots) {
  for (const Text& folder : Roots.Folders) folders_.push_back(Root{folder});
  saveFolder_.push_back(Root{Roots.SaveFolder});
}

// Path, judged by the text rules already, lies inside the root also when
// every link on the way is followed.
bool RecordJudge::InsideAfterLinks(const Text& Path, Root& Owner) {
  if (!Owner.Asked) {
    Owner.Final = ResolvedPath(Owner.Path);
    Owner.Asked = true;
  }
  const Text path = ResolvedPath(Path);
  return !path.empty() && !Owner.Final.empty() && PathInside(path, Owner.Final);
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

Refusal RecordJudge::JudgeFile(const Text& Path, std::vector<Root>& Candidates, bool Folder) {
  const Refusal form = JudgeSystemForm(Path);
  if (form != Refusal::None) return form;
  for (Root& root : Candidates) {
    if (!PathInside(Path, root.Path)) continue;
    if (Folder) return InsideAfterLinks(Path, root) ? Refusal::None : Refusal::ThroughLink;
    const Text folder = FolderPart(Path);
    // A file of a folder that passed already: the folders on the way are
    // read again, since one of them may have been swapped for a link since.
    const bool known = !folder.empty() && Path.back() != u'\\' && plainFolders_.count(folder) != 0;
    if (known && PlainFolderChain(Path, root)) return Refusal::None;
    if (known) plainFolders_.erase(folder);
    if (!InsideAfterLinks(Path, root)) return Refusal::ThroughLink;
    if (!folder.empty() && Path.back() != u'\\' && PlainFolderChain(Path, root)) plainFolders_.insert(folder);
    return Refusal::None;
  }
  if (Folder) {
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
      const Refusal installed = JudgeFile(Record.Field1, folders_, false);
      if (installed != Refusal::None || Record.Field2.empty()) return installed;
      return JudgeFile(Record.Field2, saveFolder_, false);
    }
    case RecordKind::Delete:
    case RecordKind::RenDel:
      return JudgeFile(Record.Field1, folders_, false);
    case RecordKind::RmDir:
      return JudgeFile(Record.Field1, folders_, true);
    default:
      return Refusal::None;
  }
}

Refusal JudgeRecord(const ScriptRecord& Record, const OwnedRoots& Roots) { return RecordJudge(Roots).Judge(Record); }
