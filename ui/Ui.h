// Our small window layer on Win32: a tree of components bound to real Win32
// controls, the application loop, the event dispatcher and the German
// message boxes. This header brings in the whole layer:
//
//   Component.h     the component tree, fonts, colours, anchors
//   Form.h          top-level windows
//   Labels.h        labels and framed static texts
//   GroupBox.h      group boxes (the wizards' pages)
//   Buttons.h       push buttons, radio buttons, check boxes
//   Edits.h         the edit with an attached label
//   Bars.h          progress bar and status bar
//   TextViews.h     read-only rich and plain text views
//   Decorations.h   picture, gradient band, separator line
//   Application.h   start-up, message loop, event dispatcher, hourglass
//   MessageBoxes.h  message boxes with German captions
//   WizardLayout.h  the header, footer, pages and status bar both wizards share
#pragma once

#include "Application.h"
#include "Bars.h"
#include "Buttons.h"
#include "Component.h"
#include "Decorations.h"
#include "Edits.h"
#include "Form.h"
#include "GroupBox.h"
#include "Labels.h"
#include "MessageBoxes.h"
#include "TextViews.h"
#include "WizardLayout.h"
