// The uninstaller's one window: a welcome page that names the add-on and a
// progress page on which the undo replay runs.
#pragma once

#include <cstdint>
#include <vector>

#include "text/CommandLine.h"
#include "text/Text.h"
#include "Ui.h"

namespace uninstall {

// The folder of the running uninstaller, ending in a backslash.
extern Text UninstallerFolder;
// The add-on's name as the caption and the welcome page show it.
extern Text ProductCaption;
// The uninstaller's own copy of the publisher notice.
extern const Text PublisherText;

constexpr int32_t PageCount = 2;

// The product's name from the first line of a script, the header
// "Program=<title> [Version=...,  Windows=...]": the text after its first
// "=" up to the " [" of the details (the rest of the line when there are
// none), or the whole line when it holds no "="; Fallback when there is no
// line at all or the name comes out empty.
Text CaptionFromScript(const std::vector<Text>& Lines, const Text& Fallback);

// The welcome page's text: what goes (the add-on of that name, its files
// in GameFolder and its entries), the name's ampersands doubled for the
// static control.
Text WelcomeText(const Text& Product, const Text& GameFolder);

// Width of the status bar's publisher panel for a text of TextWidth pixels:
// 1.25 times that, rounded to the nearest whole number, halves to even.
int32_t PublisherPanelWidth(int32_t TextWidth);

class TUninstallWindow : public ui::Form {
 public:
  TUninstallWindow();
  ~TUninstallWindow() override;

  ui::Picture imTop{this, u"imTop"};
  ui::Label Label2{this, u"Label2"};
  ui::Line Panel2{this, u"Panel2"};
  ui::GroupBox gbPage1{this, u"gbPage1"};
  ui::StaticText StaticText2{&gbPage1, u"StaticText2", ui::StaticText::Align::Center};
  ui::GroupBox gbPage2{this, u"gbPage2"};
  ui::LabeledEdit leFortschritt{&gbPage2, u"leFortschritt"};
  ui::ProgressBar pgFortschritt{&gbPage2, u"pgFortschritt"};
  ui::Label laStep3{&gbPage2, u"laStep3"};
  ui::Line Panel1{this, u"Panel1"};
  ui::GradientPanel XiPanel2{this, u"XiPanel2"};
  ui::Button btBack{this, u"btBack"};
  ui::Button btWeiter{this, u"btWeiter"};
  ui::Button btAbbrechen{this, u"btAbbrechen"};
  ui::StatusBar sbMain{this, u"sbMain", 2};

  int32_t CurrentPage = 1;
  int32_t CopyrightSize = 0;
  // The program's exit code as the window ends.
  ExitCode Result = ExitCode::CancelledBefore;

  void FormCreate();
  void FormShow();
  void DisplayForm();
  static void SetPagePosition(ui::GroupBox& Source, ui::GroupBox& Dest);
  void btBackClick();
  void btWeiterClick();
  void btAbbrechenClick();
  void sbMainResize();
  // Both pages as high as the taller one's text needs (at least as
  // designed), the window as much higher: the welcome text and the result
  // line are shown whole.
  void FitPages();
};

}  // namespace uninstall
