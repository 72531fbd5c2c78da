/*
 * Keeps an in-memory set of begun script lines in step with a note file on disk. Open resets the
 * state and loads the set, and Begun answers from memory alone. Begin opens the file at its first
 * call, so a run that notes nothing leaves the disk as it was. The flag current_ links them: it
 * decides whether Begin appends to the file or replaces it.
 */
#include "record/ReplayProgress.h"

#include <windows.h>

#include <string>

#include "system/DiskSteps.h"
#include "system/SystemErrors.h"
#include "text/AppError.h"
#include "text/Text.win.h"
#include "record/UninstallScript.h"

namespace {

constexpr char16_t kNoteName[] = u"uninstall.dat.erledigt";
constexpr char16_t kScriptHead[] = u"Skript=";
constexpr char16_t kBegunHead[] = u"Begonnen=";
constexpr char kMark[] = "\xEF\xBB\xBF";

bool StartsWith(const Text& Value, const char16_t* Head) {
  const Text head(Head);
  return Value.compare(0, head.size(), head) == 0;
}

[[noreturn]] void RaiseNoteError(const Text& Path, uint32_t Code) {
  throw AppError(Fmt(u"Der Fortschritt der Deinstallation kann nicht in\n%s\ngeschrieben werden. %s", Path,
                     ErrorCodeText(Code, true)));
}

}  // namespace

Text ReplayProgress::PathFor(const Text& ScriptFolder) { return ScriptFolder + kNoteName; }

void ReplayProgress::Open(const Text& Path, const Text& Digest) {
  file_.Close();
  path_ = Path;
  digest_ = Digest;
  current_ = false;
  begun_.clear();
  File note;
  uint64_t size = 0;
  // Each early return from here on leaves current_ false and the set empty, so the first Begin
  // replaces whatever lies at the path.
  if (!note.OpenForReading(Path, FileShare::Read) || !note.Size(size) || size > (64ull << 20)) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!note.ReadExactlyAt(0, bytes.data(), bytes.size())) return;
  if (bytes.compare(0, 3, kMark) != 0) return;
  // Only whole lines count: the last one may have been cut short.
  const size_t end = bytes.rfind("\r\n");
  if (end == std::string::npos || end < 3) return;
  const std::vector<Text> lines = SplitScriptLines(TextFromUtf8(bytes.substr(3, end - 3)));
  if (lines.empty() || lines[0] != kScriptHead + Digest) return;
  current_ = true;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], kBegunHead)) continue;
    const Text rest = lines[i].substr(Text(kBegunHead).size());
    // Only the first semicolon separates: "Begonnen=12;Move;a;b" yields index 12 and the line
    // "Move;a;b".
    const size_t cut = rest.find(u';');
    if (cut == Text::npos || cut == 0) continue;
    size_t index = 0;
    bool number = true;
    for (size_t k = 0; k < cut; ++k) {
      // The bound is tested before the next digit is added, so the index stays at or below
      // 1000000009 and fits a 32-bit size_t.
      if (rest[k] < u'0' || rest[k] > u'9' || index > 100000000) {
        number = false;
        break;
      }
      index = index * 10 + static_cast<size_t>(rest[k] - u'0');
    }
    if (number) begun_.emplace(index, rest.substr(cut + 1));
  }
}

// Index and text must both match, so an equal line elsewhere in the script does not count as
// begun.
bool ReplayProgress::Begun(size_t Index, const Text& Line) const { return begun_.count({Index, Line}) != 0; }

void ReplayProgress::Write(const Text& Line) {
  const std::string bytes = TextToUtf8(Line) + "\r\n";
  if (!file_.Write(bytes.data(), bytes.size())) RaiseNoteError(path_, file_.Error());
  NoteDiskStep(DiskStep::Write, Line);
}

void ReplayProgress::Begin(size_t Index, const Text& Line) {
  if (path_.empty()) return;
  if (!file_.IsOpen()) {
    if (current_ ? !file_.CreateForWriting(path_, FileCreation::AppendExisting, FileShare::Read)
                 : !file_.CreateForWriting(path_, FileCreation::Replace, FileShare::Read))
      RaiseNoteError(path_, file_.Error());
    if (!current_) {
      if (!file_.Write(kMark, 3)) RaiseNoteError(path_, file_.Error());
      Write(kScriptHead + digest_);
      current_ = true;
    }
  }
  Write(kBegunHead + UIntToText(Index) + u";" + Line);
  NoteDiskStep(DiskStep::Flush, path_);
  if (!file_.Flush()) RaiseNoteError(path_, file_.Error());
  // Reached only after the flush succeeded; a failure raises earlier and leaves the line out of
  // the set.
  begun_.emplace(Index, Line);
}

bool ReplayProgress::Remove() {
  file_.Close();
  current_ = false;
  begun_.clear();
  if (path_.empty()) return true;
  // A note that is already gone counts as removed.
  return DeleteFileW(W(path_)) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
}
