/*
 * Places the wizard controls at fixed client coordinates and gives the bands anchors for later
 * resizing. Pages share one rectangle, so the visible one covers the same place as the others. The
 * status bar's two panels split the client width between them.
 */
#include "WizardLayout.h"

namespace ui {

void LayOutHeader(Picture& Banner, Label& Title, Line& Separator, int SeparatorWidth) {
  Banner.SetBounds(8, 4, 584, 70);
  Title.SetFont(Font(u"Arial", 13, true, RGB(255, 255, 255)));
  Title.SetBounds(24, 28, 0, 0);
  Separator.SetBounds(-2, 80, SeparatorWidth, 2);
  Separator.SetAnchors(akLeft | akTop | akRight);
}

void LayOutFooter(Line& Separator, GradientPanel& Band, Button& Back, Button& Forward, Button& Cancel,
                  const FooterPlace& Place) {
  // With Width 600 the line runs from -1 to 601, so both ends lie one pixel outside the client
  // area.
  Separator.SetBounds(-1, Place.Top, Place.Width + 2, 2);
  Separator.SetAnchors(akLeft | akRight | akBottom);
  Band.SetBounds(0, Place.BandTop, Place.Width + 1, 69);
  Band.SetAnchors(Place.BandAnchors);
  struct FooterButton {
    Button& B;
    int Left;
    const char16_t* Caption;
  };
  for (const FooterButton& fb : {FooterButton{Back, 336, u"&Zurück"}, FooterButton{Forward, 424, u"&Weiter"},
                                 FooterButton{Cancel, 512, u"&Abbrechen"}}) {
    // Lefts 336, 424 and 512 with width 75 leave 13 pixels between buttons.
    fb.B.SetBounds(fb.Left, Place.Top + 23, 75, 25);
    fb.B.SetAnchors(akLeft | akBottom);
    fb.B.SetCaption(fb.Caption);
  }
}

void PlaceLike(const GroupBox& Source, GroupBox& Dest) {
  Dest.SetBounds(Source.GetLeft(), Source.GetTop(), Source.GetWidth(), Source.GetHeight());
}

void StackPages(std::initializer_list<GroupBox*> Pages, int Left, int Top, int Width, int Height) {
  // An empty list has no first page to dereference below.
  if (Pages.size() == 0) return;
  GroupBox& first = **Pages.begin();
  first.SetBounds(Left, Top, Width, Height);
  for (GroupBox* page : Pages)
    if (page != &first) PlaceLike(first, *page);
}

void HidePages(std::initializer_list<GroupBox*> Pages) {
  for (GroupBox* page : Pages) page->SetVisible(false);
}

void ShowPublisherPanel(StatusBar& Bar, const Text& Notice, int Width) {
  Bar.SetPanelText(1, Notice);
  Bar.SetPanelWidth(1, Width);
}

void FitLeftPanel(StatusBar& Bar, const Form& Window, int PublisherWidth) {
  // A client width of 600 and a publisher panel of 200 leave 400; the result is not kept up to
  // date, so call again after a resize.
  Bar.SetPanelWidth(0, Window.ClientWidth() - PublisherWidth);
}

}  // namespace ui
