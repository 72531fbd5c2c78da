// Message boxes, always with German button texts and titles.
#pragma once

#include "Text.h"

namespace ui {

enum class DlgType { Warning, Error, Information, Confirmation };
enum class DlgButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Returns the pressed button's id (IDOK, IDCANCEL, IDYES, IDNO). The box is
// placed in the middle of the screen. Every box's text also goes to the run
// log (RunLog.h), with the answer.
int MessageDlg(const Text& Message, DlgType Type, DlgButtons Buttons);
// A plain box with "OK" titled with the application title.
void ShowMessage(const Text& Message);
void SetApplicationTitle(const Text& Title);
const Text& ApplicationTitle();

// Unattended runs (/SUPPRESSMSGBOXES): no box is shown; each takes its
// default answer, the first button (OK or Yes), and the log records it.
void SuppressMessageBoxes(bool Suppress);
bool MessageBoxesSuppressed();

// The captions the boxes use.
Text DlgTitle(DlgType Type);
Text ButtonCaption(int Id);

}  // namespace ui
