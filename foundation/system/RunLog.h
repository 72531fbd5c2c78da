// The log of an unattended run (/LOG): UTF-8 text, one line per step, each
// with a time stamp. The archive password never reaches it: a text given
// to SetSecret is blotted out of every line. A log that cannot be written
// is reported once (through the reporter) and the run goes on without it.
#pragma once

#include <functional>

#include "text/CommandLine.h"
#include "system/DebugLog.h"
#include "text/Text.h"

class RunLog {
 public:
  // Creates (or empties) the file at Path; false when it cannot be written,
  // after reporting it.
  bool Open(const Text& Path);
  bool IsOpen() const { return !path_.empty() && !failed_; }
  const Text& Path() const { return path_; }
  // One line with the current time.
  void Write(const Text& Message);
  void WriteAt(const DebugTime& Time, const Text& Message);
  void SetSecret(const Text& Secret) { secret_ = Secret; }
  // Told once, with a German message, when the log cannot be written.
  void SetFailureReporter(std::function<void(const Text&)> Reporter) { reporter_ = std::move(Reporter); }
  void Close();

 private:
  void Fail(const Text& Reason);
  Text path_;
  Text secret_;
  bool failed_ = false;
  std::function<void(const Text&)> reporter_;
};

// "2026-12-16 09:40:01.123  Message" with line breaks in Message shown as
// " | ", so every step stays one line.
Text FormatRunLogLine(const DebugTime& Time, const Text& Message);

// The program's log; writes go nowhere until it is opened.
RunLog& TheRunLog();
// Shorthand for TheRunLog().Write(Message).
void LogStep(const Text& Message);

// The end of a program's run: logs the exit code, closes the log and
// returns the code as the process's exit code.
int FinishRun(ExitCode Result);

// Said by the installation run and the uninstaller's replay when they begin
// to change the machine: an error that ends the program after that ends it
// with FailedUndone, before it with CouldNotStart (EscapedErrorCode).
void NoteChangesBegun();
ExitCode EscapedErrorCode();

// Platform part: creates or empties a file (Truncate) or appends to it.
// False with the system's reason when that fails.
bool WriteLogFileBytes(const Text& Path, const std::string& Bytes, bool Truncate, Text& Reason);

// Installs a debug sink that keeps the debugger output and copies every
// failure and notice (level 3 and below) into the program's log.
void CopyDebugFailuresIntoRunLog();
