/*
 * Keeps a journal file on disk while a run is in progress. Begin creates it and writes the first
 * line, Add appends lines, and the journal ends with Discard, which deletes the file, or Release,
 * which leaves it in place. While file_ is empty, Add, Flush and Discard do nothing. A failed
 * write or flush throws AppError.
 */
#include "ScriptJournal.h"

#include <windows.h>

#include <vector>

#include "AppError.h"
#include "PathText.h"
#include "Win_Errors.h"

namespace {

[[noreturn]] void RaiseJournalError(const Text& Path, DWORD Code) {
  throw AppError(Fmt(u"Das Protokoll der Installation \"%s\" kann nicht geschrieben werden. %s", Path,
                     ErrorCodeText(Code, true)));
}

}  // namespace

ScriptJournal::~ScriptJournal() = default;

Text ScriptJournal::PathFor(const Text& UninstallFolderName) {
  std::vector<wchar_t> buffer(MAX_PATH + 2, L'\0');
  const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
  Text folder = (length == 0 || length >= buffer.size()) ? Text(u"C:\\") : FromW(buffer.data(), length);
  if (folder.back() != u'\\') folder += u'\\';
  // The uninstall folder's own name, without its trailing separator.
  return folder + LastSegment(WithoutSeparator(UninstallFolderName)) + u".install-journal";
}

void ScriptJournal::Begin(const Text& Path, const Text& FirstLine) {
  // Must come before path_ changes, because Discard deletes the file that path_ names.
  Discard();
  path_ = Path;
  file_.Reset(CreateFileW(W(Path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) RaiseJournalError(Path, GetLastError());
  Write("\xEF\xBB\xBF" + TextToUtf8(FirstLine) + "\r\n");
  unflushed_ = true;
  Flush();
}

void ScriptJournal::Add(const Text& Line) {
  if (!file_) return;
  Write(TextToUtf8(Line) + "\r\n");
  unflushed_ = true;
  // The age is checked only when a line arrives, so lines before a pause wait for the next Add or
  // Flush.
  if (GetTickCount64() - lastFlush_ >= FlushAfterMs) Flush();
}

void ScriptJournal::Flush() {
  if (!file_) return;
  if (unflushed_ && !FlushFileBuffers(file_.Get())) RaiseJournalError(path_, GetLastError());
  unflushed_ = false;
  lastFlush_ = GetTickCount64();
}

void ScriptJournal::Discard() {
  if (!file_) return;
  // Closed first: the handle was opened without delete sharing, so DeleteFileW would fail.
  file_.Reset();
  DeleteFileW(W(path_));
  unflushed_ = false;
}

void ScriptJournal::Release() {
  file_.Reset();
  unflushed_ = false;
}

void ScriptJournal::Write(const std::string& Bytes) {
  DWORD written = 0;
  if (!WriteFile(file_.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) ||
      written != Bytes.size())
    RaiseJournalError(path_, GetLastError() ? GetLastError() : ERROR_DISK_FULL);
}
