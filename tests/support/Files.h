// Files and folders for the Windows tests: one scratch folder, small file
// helpers and one snapshot format of a folder tree. Paths are Text; the
// std::wstring forms serve the code that drives windows (wchar_t is UTF-16
// on Windows).
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "text/Text.h"
#include "text/Text.win.h"
#include "system/WinHandle.h"

namespace testsupport {

// A fresh folder under the system's temp folder, removed with everything in
// it (read-only files too) when the object goes. Path() ends with a
// backslash.
class ScratchFolder {
 public:
  explicit ScratchFolder(const Text& Prefix = u"addon-test-");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const Text& Path() const { return path_; }
  Text operator/(const Text& Relative) const { return path_ + Relative; }
  std::wstring Wide() const;

 private:
  Text path_;
};

bool IsFile(const Text& Path);    // an existing file, not a folder
bool IsFolder(const Text& Path);  // an existing folder
void MakeFolder(const Text& Path);   // one level; an existing folder is fine
void MakeFolders(const Text& Path);  // every missing level
// Writes the file anew; throws std::runtime_error when it cannot.
void WriteBytes(const Text& Path, const std::string& Bytes);
// The file's bytes, or "<missing>" when it cannot be opened.
std::string ReadBytes(const Text& Path);
// Removes a folder with everything below it, read-only files included. A
// linked folder inside is unlinked, never followed.
void RemoveTree(const Text& Folder);

// The Unix name of a Windows path under Wine (no trailing "/"); empty text
// elsewhere.
std::string UnixName(const Text& Path);

// Makes Link a link to the folder Target: a junction on Windows, a Unix
// symbolic link under Wine (where CreateSymbolicLinkW reports success and
// makes nothing). True once the link is there.
bool MakeFolderLink(const Text& Link, const Text& Target);

// Every folder and file below a root: relative path (folders end with "\")
// -> "<folder>" for a folder, else the file's bytes, prefixed "<ro>" when
// the file is read-only.
using Tree = std::map<Text, std::string>;
Tree SnapshotTree(const Text& Root);

std::string U8(const Text& T);
inline Text FromWide(const std::wstring& S) { return FromW(S.c_str()); }
inline std::wstring Wide(const Text& T) { return W(T); }
// UTF-8 of a wide text, for test messages.
inline std::string Narrow(const std::wstring& S) { return U8(FromWide(S)); }

// The std::wstring forms.
inline bool IsFile(const std::wstring& Path) { return IsFile(FromWide(Path)); }
inline bool IsFolder(const std::wstring& Path) { return IsFolder(FromWide(Path)); }
inline void WriteBytes(const std::wstring& Path, const std::string& Bytes) { WriteBytes(FromWide(Path), Bytes); }
inline std::string ReadBytes(const std::wstring& Path) { return ReadBytes(FromWide(Path)); }

}  // namespace testsupport
