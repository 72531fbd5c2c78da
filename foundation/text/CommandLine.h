// The switches of both programs for unattended runs, their parser and the
// exit codes that a script reads back.
//
// Switches are case-insensitive and start with "/" or "-"; a value follows
// "=" and may be quoted ("/DIR=\"C:\\Spiele\\Mein Spiel\""), as may the whole
// argument ("\"/DIR=C:\\Spiele\\Mein Spiel\""): quotes only group, and none
// is part of a switch or its value (no path holds one). The debug option
// (an argument whose part before "=" contains DEBUG) is accepted as it
// stands wherever it appears.
#pragma once

#include <vector>

#include "text/Text.h"

// The exit codes, the same for both programs.
enum class ExitCode : int {
  Success = 0,
  CouldNotStart = 1,       // bad command line, missing rights, a second instance
  CancelledBefore = 2,     // cancelled before anything changed
  CouldNotPrepare = 3,     // data file missing or unreadable, no destination, too little space
  FailedUndone = 4,        // failed during the run; its changes were taken back
  CancelledUndone = 5,     // cancelled during the run; its changes were taken back
};

enum class ProgramKind { Setup, Uninstall };

struct CommandLineOptions {
  bool Silent = false;
  bool VerySilent = false;
  bool SuppressMsgBoxes = false;
  bool NoCancel = false;
  bool NoRestart = false;
  bool Help = false;
  bool Log = false;
  Text LogFile;  // empty: a log in the temporary folder
  bool HasDir = false;
  Text Dir;
  bool HasSource = false;
  Text Source;
  // The uninstaller's temporary copy: the handles that its original passed
  // down ("<original process>,<result pipe>"); empty in every other run.
  Text TempCopy;
  std::vector<Text> Arguments;  // the arguments as given, for the log

  bool Unattended() const { return Silent || VerySilent; }
};

struct CommandLineResult {
  CommandLineOptions Options;  // what was read up to the first error
  Text Error;                  // German message; empty when the line is good
  bool Ok() const { return Error.empty(); }
};

// The arguments part of a full command line as Windows hands it to the
// program: the program name (quoted or not) and the blanks after it cut off.
TextView ArgumentsOfCommandLine(TextView CommandLine);

// Splits the arguments at blanks and tabs outside quotes; quotes are kept.
// False when a quote is not closed.
bool SplitArguments(TextView Arguments, std::vector<Text>& Parts);

// Reads the arguments part of a command line for Program.
CommandLineResult ParseCommandLine(TextView Arguments, ProgramKind Program);

// The German help text: the switches of Program and the exit codes.
Text CommandLineHelp(ProgramKind Program);

// The arguments joined by blanks, as a log line shows them.
Text JoinedArguments(const std::vector<Text>& Arguments);
