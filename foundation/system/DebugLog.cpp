/*
 * Turns debug messages into stamped lines and hands them to the platform's debugger output.
 * Callers go through the DebugLog pointer, whose default target formats with the current time, the
 * calling thread and the shared LogIndent. StartDebugLog records the main thread and sets the sink
 * before it scans the arguments, because a debug option found there already logs a line.
 */
#include "system/DebugLog.h"

#include "text/TextTools.h"

DebugSink DebugLog = WriteDebugLine;
int32_t DebugLevel = 3;
Text LogIndent;

namespace {

Text TwoDigits(int v) { return FormatText(u"%02d", {static_cast<long long>(v)}); }

bool StartsWith(const Text& s, TextView prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

Text FormatDebugLineAt(int32_t Level, const Text& Message, const DebugTime& Time, bool IsMainThread,
                       Text& Indent) {
  if (Level == 1) return LocalDateTimeText(Time) + u" " + Message;

  Text line = TwoDigits(Time.Hour) + u"." + TwoDigits(Time.Minute) + u"." + TwoDigits(Time.Second) + u"." +
              FormatText(u"%03d", {static_cast<long long>(Time.Millisecond)});
  line += u" [" + IntToText(Level) + (IsMainThread ? u"] " : u"][T] ");

  if (Level == 5) {
    // A "Start" line and its "Ende" line stand at the same depth; the lines
    // between them two spaces deeper.
    if (StartsWith(Message, u"Ende")) Indent.erase(0, Indent.size() < 2 ? Indent.size() : 2);
    line += Indent + Message;
    // Deepened only after the line is built, so the Start line itself keeps the outer depth.
    if (StartsWith(Message, u"Start")) Indent += u"  ";
    return line;
  }
  return line + Indent + Message;
}

Text FormatDebugLine(int32_t Level, const Text& Message) {
  return FormatDebugLineAt(Level, Message, CurrentDebugTime(), OnMainThread(), LogIndent);
}

void WriteDebugLine(int32_t Level, int32_t /*Reserved*/, const Text& Message) {
  SendToDebugger(FormatDebugLine(Level, Message));
}

void SetDebugLevel(int32_t Level) {
  DebugLevel = Level;
  DebugLog(3, 0, u"Debuglevel switched to : " + IntToText(Level));
}

void ScanDebugOption(const std::vector<Text>& Arguments) {
  for (const Text& argument : Arguments) {
    const TPairEx pair(UpperCaseText(argument), u"=");
    if (PosEx(u"DEBUG", pair.Key()) == 0) continue;
    int32_t level;
    // A value that is no number gives level 9.
    if (!TryTextToInt(pair.Value(), level)) level = 9;
    SetDebugLevel(level);
    return;
  }
}

void StartDebugLog(const std::vector<Text>& Arguments) {
  RememberMainThread();
  DebugLog = WriteDebugLine;
  ScanDebugOption(Arguments);
}
