// The uninstall script's conversions and file access on Windows.
#include <windows.h>

#include <algorithm>
#include <string>

#include "text/AppError.h"
#include "system/File.h"
#include "system/FilePaths.h"
#include "system/FolderWalk.h"
#include "record/UninstallScript.h"
#include "system/WinHandle.h"
#include "system/SystemErrors.h"
#include "text/Text.win.h"

uint32_t AnsiCodePage() { return GetACP(); }

bool EncodeCodePage(TextView Value, uint32_t CodePage, std::string& Out) {
  if (Value.empty()) return true;
  const auto* source = reinterpret_cast<const wchar_t*>(Value.data());
  const int sourceLength = static_cast<int>(Value.size());
  const bool utf8 = CodePage == kCodePageUtf8;
  // UTF-8 has no default character: an unpaired surrogate is what it cannot
  // represent. Every other code page reports its substitutes.
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultArg = utf8 ? nullptr : &usedDefault;
  int size = WideCharToMultiByte(CodePage, flags, source, sourceLength, nullptr, 0, nullptr, usedDefaultArg);
  bool exact = size > 0;
  if (size <= 0) {
    flags = 0;
    usedDefaultArg = nullptr;
    size = WideCharToMultiByte(CodePage, 0, source, sourceLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
  }
  std::string bytes(static_cast<size_t>(size), '\0');
  usedDefault = FALSE;
  WideCharToMultiByte(CodePage, flags, source, sourceLength, bytes.data(), size, nullptr, usedDefaultArg);
  if (usedDefault) exact = false;
  // Some code pages map a character to a different one without reporting
  // it; reading the bytes back shows every such change.
  if (exact && DecodeCodePage(bytes, CodePage) != Value) exact = false;
  Out += bytes;
  return exact;
}

Text DecodeCodePage(std::string_view Bytes, uint32_t CodePage) {
  if (Bytes.empty()) return Text();
  const int length = static_cast<int>(Bytes.size());
  const int size = MultiByteToWideChar(CodePage, 0, Bytes.data(), length, nullptr, 0);
  if (size <= 0) return Text(Bytes.size(), u'\uFFFD');
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CodePage, 0, Bytes.data(), length, wide.data(), size);
  return FromW(wide.data(), wide.size());
}

namespace {

[[noreturn]] void RaiseFileError(const char16_t* format, const Text& path, DWORD code) {
  throw AppError(Fmt(format, path, ErrorCodeText(code, true)));
}

}  // namespace

bool ForceDirectoriesLogged(const Text& Path, UninstallScript* Script) {
  if (FolderExists(Path)) {
    if (Script) Script->AppendRmDir(Path);
    return true;
  }
  // A root that is not there (a drive that is not present) has nothing
  // above it to create and is never worth a record.
  if (IsPathRoot(Path)) return false;
  uint32_t error = 0;
  return MakeFolderChain(Path, error, [Script](const Text& Folder) {
    if (Script) Script->AppendRmDir(Folder);
  });
}

bool ScriptFileExists(const Text& Path) { return FileExists(Path); }

namespace {

std::string SaveScriptBytes(std::string bytes, const Text& Path) {
  // Written beside the old script first and then put in its place, so that a
  // full disk or a locked file never leaves half a script behind.
  const Text temp = Path + u"." + UIntToText(GetCurrentProcessId()) + u".tmp";
  {
    File file;
    if (!file.CreateForWriting(temp, FileCreation::Replace, FileShare::None))
      RaiseFileError(u"Datei \"%s\" kann nicht erstellt werden. %s", Path, file.Error());
    if (!file.Write(bytes.data(), bytes.size()) || !file.Flush()) {
      const DWORD code = file.Error();
      file.Close();
      DeleteFileW(W(temp));
      RaiseFileError(u"Fehler beim Schreiben der Datei \"%s\". %s", Path, code);
    }
  }
  if (!MoveFileExW(W(temp), W(Path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD code = GetLastError();
    DeleteFileW(W(temp));
    RaiseFileError(u"Datei \"%s\" kann nicht ersetzt werden. %s", Path, code);
  }
  return bytes;
}

}  // namespace

std::string SaveScriptFile(const std::vector<Text>& Lines, const Text& Path) {
  return SaveScriptBytes(EncodeScript(Lines, AnsiCodePage()), Path);
}

std::string SaveScriptFile(const ScriptLines& Lines, const Text& Path) {
  return SaveScriptBytes(EncodeScript(Lines, AnsiCodePage()), Path);
}

std::string ReadScriptFileBytes(const Text& Path) {
  File file;
  if (!file.OpenForReading(Path, FileShare::All))
    RaiseFileError(u"Datei \"%s\" kann nicht geöffnet werden. %s", Path, file.Error());
  std::string bytes;
  uint64_t size = 0;
  if (file.Size(size) && size > 0) bytes.reserve(static_cast<size_t>(size));
  char buffer[1 << 16];
  for (;;) {
    size_t read = 0;
    if (!file.ReadAt(bytes.size(), buffer, sizeof buffer, read))
      RaiseFileError(u"Fehler beim Lesen der Datei \"%s\". %s", Path, file.Error());
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

std::vector<Text> LoadScriptFile(const Text& Path) { return DecodeScript(ReadScriptFileBytes(Path), AnsiCodePage()); }
