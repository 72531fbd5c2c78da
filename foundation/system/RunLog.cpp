/*
 * Writes the log of a run, one time-stamped line per message. LogStep hands a message to the one
 * shared RunLog, which formats it and appends it as UTF-8. After a failed write IsOpen is false
 * and further lines are dropped until the log is opened again.
 */
#include "system/RunLog.h"

#include "text/TextTools.h"

namespace {

Text Digits(int Value, int Width) {
  // Pads on the left: 7 with width 3 becomes "007"; longer numbers stay whole.
  Text t = IntToText(Value);
  while (static_cast<int>(t.size()) < Width) t.insert(t.begin(), u'0');
  return t;
}

}  // namespace

Text FormatRunLogLine(const DebugTime& T, const Text& Message) {
  Text line = Digits(T.Year, 4) + u"-" + Digits(T.Month, 2) + u"-" + Digits(T.Day, 2) + u" " + Digits(T.Hour, 2) +
              u":" + Digits(T.Minute, 2) + u":" + Digits(T.Second, 2) + u"." + Digits(T.Millisecond, 3) + u"  ";
  // Two equal breaks in a row count as two, so an empty line between texts shows as two bars.
  for (size_t i = 0; i < Message.size(); ++i) {
    const char16_t c = Message[i];
    if (c == u'\r' || c == u'\n') {
      // A CR LF pair (or LF CR) is one break.
      if (i + 1 < Message.size() && (Message[i + 1] == u'\r' || Message[i + 1] == u'\n') && Message[i + 1] != c) ++i;
      line += u" | ";
    } else {
      line += c;
    }
  }
  return line;
}

bool RunLog::Open(const Text& Path) {
  path_ = Path;
  failed_ = false;
  Text reason;
  // Empties the file and writes the UTF-8 byte order mark; WriteAt only appends.
  if (!WriteLogFileBytes(Path, "\xEF\xBB\xBF", true, reason)) {
    Fail(reason);
    return false;
  }
  return true;
}

void RunLog::Fail(const Text& Reason) {
  if (failed_) return;
  // Set before DebugLog is called: with DebugAndRunLog installed, that message comes back to
  // Write, which must find the log closed.
  failed_ = true;
  const Text message = Fmt(u"Das Protokoll \"%s\" kann nicht geschrieben werden: %s", path_, Reason);
  DebugLog(3, 0, message);
  if (reporter_) reporter_(message);
}

void RunLog::Write(const Text& Message) {
  // Without a log the clock is not asked: the run notes a step for every
  // file it writes.
  if (IsOpen()) WriteAt(CurrentDebugTime(), Message);
}

void RunLog::WriteAt(const DebugTime& Time, const Text& Message) {
  if (!IsOpen()) return;
  Text line = FormatRunLogLine(Time, Message);
  if (!secret_.empty()) {
    for (size_t at; (at = line.find(secret_)) != Text::npos;) line.replace(at, secret_.size(), u"***");
  }
  Text reason;
  if (!WriteLogFileBytes(path_, TextToUtf8(line) + "\r\n", false, reason)) Fail(reason);
}

void RunLog::Close() {
  path_.clear();
  failed_ = false;
}

RunLog& TheRunLog() {
  static RunLog log;
  return log;
}

void LogStep(const Text& Message) { TheRunLog().Write(Message); }

namespace {
void DebugAndRunLog(int32_t Level, int32_t Reserved, const Text& Message) {
  // Not through DebugLog, which points to this function once installed and would call it
  // endlessly.
  WriteDebugLine(Level, Reserved, Message);
  if (Level <= 3) LogStep(Message);
}
}  // namespace

void CopyDebugFailuresIntoRunLog() { DebugLog = DebugAndRunLog; }

namespace {
bool g_changesBegun = false;
}  // namespace

void NoteChangesBegun() { g_changesBegun = true; }

ExitCode EscapedErrorCode() { return g_changesBegun ? ExitCode::FailedUndone : ExitCode::CouldNotStart; }

int FinishRun(ExitCode Result) {
  const int code = static_cast<int>(Result);
  // Must come before Close, which clears the path and so would drop the line.
  LogStep(Fmt(u"Ende, R\u00FCckgabewert %d", code));
  TheRunLog().Close();
  return code;
}
