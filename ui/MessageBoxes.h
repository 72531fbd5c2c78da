// Message boxes, always with German button texts and titles.
#pragma once

#include "text/Text.h"

namespace ui {

enum class DlgType { Warning, Error, Information, Confirmation };
enum class DlgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };

// Returns the pressed button's id (IDOK, IDCANCEL, IDYES, IDNO, IDRETRY). The box is
// placed in the middle of the screen. Every box's text also goes to the run
// log (RunLog.h), with the answer.
int MessageDlg(const Text& Message, DlgType Type, DlgButtons Buttons);
// A plain box with "OK" titled with the application title.
void ShowMessage(const Text& Message);
void SetApplicationTitle(const Text& Title);
const Text& ApplicationTitle();

// Unattended runs (/SUPPRESSMSGBOXES): no box is shown; each takes its
// default answer, the first button (OK, Yes or Retry), and the log records
// it; a caller that would ask again on Retry decides by itself instead.
void SuppressMessageBoxes(bool Suppress);
bool MessageBoxesSuppressed();

// A file that a run must change is held by another program: the warning
// box with the file, the programs holding it and "Wiederholen" /
// "Abbrechen" (WhatCancelDoes says what cancel then does); true for
// "Wiederholen". With boxes suppressed it waits a few seconds instead
// (WaitForBusyFile) and the log says so.
bool AskRetryBusyFile(const Text& Path, const Text& Holders, const Text& WhatCancelDoes);

// The captions the boxes use.
Text DlgTitle(DlgType Type);
Text ButtonCaption(int Id);

}  // namespace ui
