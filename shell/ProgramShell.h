// What the setup and the uninstaller do alike at their start and at their
// end. A program describes what differs (a ProgramShell: which program it
// is, the stem of its log, its own checks and its job) and RunProgram does
// the rest, always in this order:
//
//   the switches of Kind are read
//   HandOver          may pass the whole run on to another process, before
//                     any box or log; its code is the program's exit code
//   /SUPPRESSMSGBOXES is obeyed; the log (/LOG[=file]) opens with its
//                     secret and its failure box, and copies the debug
//                     log's failures; the header lines: program and
//                     version, parameters
//   a bad command line is refused
//   CheckBeforeHelp   the program's own refusals that come before the help
//   /HELP, /?         the help box, code 0
//   CheckBeforeClaim  the program's own refusals that come after the help
//   the program's name is claimed (and held until AfterEnd has returned):
//                     a second copy is refused
//   while the other program of the add-on runs: refused
//   Run               the program's job: the unattended run or the window
//
// Every way out after the log has opened ends with FinishRun (the code in
// the log, the log closed), then AfterEnd. An error that escapes any of it
// ends in ui::RunProgramGuarded's box ("<ProgramName> wurde wegen eines
// Fehlers beendet") with the code it gives, without AfterEnd.
#pragma once

#include <functional>
#include <optional>

#include "system/WinHandle.h"
#include "text/CommandLine.h"
#include "text/Text.h"

namespace shell {

struct ProgramShell {
  ProgramKind Kind = ProgramKind::Setup;
  // The log without a file name: "<LogStem> <date> <time>.log" in the
  // temporary folder (CreateDefaultLog).
  Text LogStem;
  // Blotted out of every log line; empty: nothing is.
  Text LogSecret;
  // /LOG=file is opened by the full path that the system makes of it;
  // false: by the name as given.
  bool LogFileInFull = true;

  // Each of these may be left empty.
  std::function<std::optional<int>(const CommandLineResult& Parsed, TextView Arguments)> HandOver;
  // A refusal's code ends the run (the refusal has been said by then,
  // usually through Refuse); empty: the run goes on.
  std::function<std::optional<ExitCode>(const CommandLineOptions& Options)> CheckBeforeHelp;
  std::function<std::optional<ExitCode>(const CommandLineOptions& Options)> CheckBeforeClaim;
  // Required: the program's job, with its exit code.
  std::function<ExitCode(const CommandLineOptions& Options)> Run;
  // Given every exit code after FinishRun; its result leaves the program.
  std::function<int(int Code)> AfterEnd;
};

// The whole program as Program describes it; Arguments is the part of the
// command line after the program name. Returns the exit code.
int RunProgram(const ProgramShell& Program, TextView Arguments);

// The process's first steps, the same in both programs' wWinMain: libraries
// only from the system folder (before anything can load one), the debug
// log, the window layer under Title; then Program with the arguments of the
// command line after the program name. Returns Program's exit code.
int StartProcess(const Text& Title, int (*Program)(TextView Arguments));

// How the program names itself in a sentence: "Das Setup",
// "Die Deinstallation".
Text ProgramName(ProgramKind Program);

// The log of /LOG without a file name, made new in the temporary folder:
// "<Stem> <yyyy-mm-dd> <hh-mm-ss>.log" with the local time, or, when
// anything has that name already (a file, a folder, a link, whoever made
// it), "<Stem> <yyyy-mm-dd> <hh-mm-ss> <8 random hexadecimal digits>.log".
// What was at a name is never opened, followed or written. Hold keeps the
// new file open against deletion and renaming (others may read and write
// it) for as long as it is kept, so that its name leads to it while the log
// writes it by that name. When none can be made, Hold is empty, Path names
// the last name tried and Error holds the system's reason.
struct DefaultLog {
  Text Path;
  win::UniqueHandle Hold;
  uint32_t Error = 0;
};
DefaultLog CreateDefaultLog(const Text& Stem);

// Says Message in an error box (a log line when boxes are suppressed; the
// debug log when no log is open) and returns Result.
ExitCode Refuse(ExitCode Result, const Text& Message);

// The privileges that the program's work needs (StartupPrivileges). When
// the system withholds any, the refusal "Keine ausreichende Rechte ..." of
// Program (language text 32) and CouldNotStart; empty when all are given.
std::optional<ExitCode> RefuseWithoutRights(ProgramKind Program);

}  // namespace shell
