#include <windows.h>

#include <vector>

#include "PathText.h"
#include "ReplayRoots.h"
#include "WinHandle.h"

namespace {

Text WithoutTrailingSeparators(Text Path) {
  while (Path.size() > 3 && Path.back() == u'\\') Path.pop_back();
  return Path;
}

// The path as the system makes it absolute, or empty text.
Text SystemFullPath(const Text& Path) {
  const DWORD needed = GetFullPathNameW(W(Path), 0, nullptr, nullptr);
  if (needed == 0) return Text();
  std::vector<wchar_t> buffer(needed + 1, L'\0');
  const DWORD length = GetFullPathNameW(W(Path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  if (length == 0 || length >= buffer.size()) return Text();
  return FromW(buffer.data());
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

// Path, judged by the text rules already, lies inside Root also when every
// link on the way is followed.
bool InsideAfterLinks(const Text& Path, const Text& Root) {
  const Text path = ResolvedPath(Path);
  const Text root = ResolvedPath(Root);
  return !path.empty() && !root.empty() && PathInside(path, root);
}

// The system's absolute form of Path must be the path as written.
Refusal JudgeSystemForm(const Text& Path) {
  const Text full = SystemFullPath(Path);
  if (full.empty()) return Refusal::NotPlainPath;
  if (WithoutTrailingSeparators(full) != WithoutTrailingSeparators(Path)) return Refusal::NotPlainPath;
  return JudgePathText(full);
}

Refusal JudgeLinks(const Text& Path, const std::vector<Text>& Roots, bool Folder) {
  const Refusal form = JudgeSystemForm(Path);
  if (form != Refusal::None) return form;
  for (const Text& root : Roots) {
    if (PathInside(Path, root)) return InsideAfterLinks(Path, root) ? Refusal::None : Refusal::ThroughLink;
  }
  if (Folder) {
    // An empty folder above a root: it must be a folder of its own.
    const DWORD attributes = GetFileAttributesW(W(Path));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      return Refusal::ThroughLink;
    return Refusal::None;
  }
  return Refusal::OutsideRoots;
}

}  // namespace

Refusal JudgeRecord(const ScriptRecord& Record, const OwnedRoots& Roots) {
  const Refusal text = JudgeRecordText(Record, Roots);
  if (text != Refusal::None) return text;
  switch (Record.Kind) {
    case RecordKind::Move: {
      const Refusal installed = JudgeLinks(Record.Field1, Roots.Folders, false);
      if (installed != Refusal::None || Record.Field2.empty()) return installed;
      return JudgeLinks(Record.Field2, {Roots.SaveFolder}, false);
    }
    case RecordKind::Delete:
    case RecordKind::RenDel:
      return JudgeLinks(Record.Field1, Roots.Folders, false);
    case RecordKind::RmDir:
      return JudgeLinks(Record.Field1, Roots.Folders, true);
    default:
      return Refusal::None;
  }
}
