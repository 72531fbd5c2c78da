// The process-wide debug sink and the line format of its output.
#pragma once

#include <cstdint>
#include <vector>

#include "text/Text.h"

// The sink every module calls: level, a reserved number (pass 0), the text.
using DebugSink = void (*)(int32_t Level, int32_t Reserved, const Text& Message);
extern DebugSink DebugLog;

extern int32_t DebugLevel;  // 3 until SetDebugLevel changes it

void SetDebugLevel(int32_t Level);

// One output line for the current time and thread (updates the level-5
// indentation).
Text FormatDebugLine(int32_t Level, const Text& Message);

// The sink installed at start-up: FormatDebugLine, then the debugger output
// (OutputDebugStringW on Windows, standard error natively).
void WriteDebugLine(int32_t Level, int32_t Reserved, const Text& Message);

// Start-up: installs WriteDebugLine as the sink and scans the arguments
// (program name not included) for the debug option.
void StartDebugLog(const std::vector<Text>& Arguments);
void ScanDebugOption(const std::vector<Text>& Arguments);

// The nesting indentation of level-5 lines (spaces only).
extern Text LogIndent;

// A local point in time, as the line format needs it.
struct DebugTime {
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// The line format itself, free of clock and thread queries: the line for
// Level and Message at Time, from the main thread or not, with Indent as the
// level-5 indentation (read and updated).
Text FormatDebugLineAt(int32_t Level, const Text& Message, const DebugTime& Time, bool IsMainThread,
                       Text& Indent);

// Platform parts. LocalDateTimeText is the date in the short form and the
// time in the long form of the user's locale, joined by a space (on Windows;
// natively the fixed form "dd.mm.yyyy hh:nn:ss").
DebugTime CurrentDebugTime();
bool OnMainThread();
void RememberMainThread();
Text LocalDateTimeText(const DebugTime& Time);
void SendToDebugger(const Text& Line);
