// The layout that the setup's and the uninstaller's windows share: the
// header band (banner, step title, separator), the footer band (separator,
// gradient band, the three wizard buttons), the pages stacked on one place
// and the status bar's publisher panel. What differs between the two
// windows (widths, the band's place and anchors) is given by the caller.
#pragma once

#include <initializer_list>

#include "Bars.h"
#include "Buttons.h"
#include "Decorations.h"
#include "Form.h"
#include "GroupBox.h"
#include "Labels.h"

namespace ui {

// Banner at 8,4 (584 x 70); the step title at 24,28 over it, bold white
// Arial of 13 pixels; the separator at -2,80, SeparatorWidth wide, stretching
// with the window.
void LayOutHeader(Picture& Banner, Label& Title, Line& Separator, int SeparatorWidth);

struct FooterPlace {
  int Top;               // the separator's top; the buttons stand 23 pixels lower
  int BandTop;           // the gradient band's top
  int Width;             // client width as designed: the separator is 2, the band 1 pixel wider
  unsigned BandAnchors;  // how the band follows the window's size
};

// The separator at -1,Top; the gradient band (69 high) at 0,BandTop; the
// buttons "&Zurück", "&Weiter" and "&Abbrechen" (75 x 25) at 336, 424 and
// 512. The separator and the buttons keep their distance to the bottom
// edge, and the separator stretches with the width.
void LayOutFooter(Line& Separator, GradientPanel& Band, Button& Back, Button& Forward, Button& Cancel,
                  const FooterPlace& Place);

// Dest takes the left, top, width and height of Source.
void PlaceLike(const GroupBox& Source, GroupBox& Dest);
// The first page goes to Left,Top (Width x Height), every other one on top
// of it.
void StackPages(std::initializer_list<GroupBox*> Pages, int Left, int Top, int Width, int Height);
void HidePages(std::initializer_list<GroupBox*> Pages);

// The status bar's right panel shows the publisher notice, Width wide.
void ShowPublisherPanel(StatusBar& Bar, const Text& Notice, int Width);
// The left panel takes the window's client width less the publisher panel.
void FitLeftPanel(StatusBar& Bar, const Form& Window, int PublisherWidth);

}  // namespace ui
