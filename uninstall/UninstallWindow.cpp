/*
 * Builds the uninstaller's two-page window and starts the replay from its forward button. The
 * constructor lays out the controls, creates the window and lets FormCreate fill in the names;
 * after that CurrentPage decides which page is shown and what the buttons do. The replay runs
 * inside the click on the last page and reports back through a view that writes to the form's
 * controls. Because it pumps messages meanwhile, the click handlers can be entered again and ask
 * UninstallRunning first. The exit code is left in Result, which the program reads once the window
 * has ended.
 */
#include "UninstallWindow.h"

#include <windows.h>

#include <algorithm>

#include "AddonIdentity.h"
#include "text/AppError.h"
#include "system/DebugLog.h"
#include "system/FileVersionsInfo.h"
#include "language/Language.h"
#include "text/PathText.h"
#include "program/RunOutcome.h"
#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "text/Rounding.h"
#include "text/ScopeGuard.h"
#include "text/TextTools.h"
#include "TemporaryCopy.h"
#include "UninstallResources.h"
#include "record/UninstallScript.h"
#include "UninstallRun.h"

namespace uninstall {

// Empty until FormCreate or the unattended run fills it; the script name is appended directly, so
// the closing backslash matters.
Text UninstallerFolder;
Text ProductCaption;
const Text PublisherText = AddonIdentity::PublisherText;

namespace {

using ui::Font;

// The progress page as the replay sees it.
class WindowView : public TUninstallView {
 public:
  explicit WindowView(TUninstallWindow& Form) : F(Form) {}
  void SetStepLabel(const Text& Label) override { F.leFortschritt.SetLabelCaption(Label); }
  void SetStepText(const Text& Value) override { F.leFortschritt.SetText(Value); }
  void SetProgress(int Percent) override { F.pgFortschritt.SetPosition(Percent); }
  void ProcessMessages() override { ui::ProcessMessagesNowAndThen(); }
  bool RetryBusyFile(const Text& Path, const Text& Holders) override {
    return ui::AskRetryBusyFile(
        Path, Holders, u"\u201EAbbrechen\u201C l\u00E4sst die Datei beim n\u00E4chsten Neustart von Windows entfernen.");
  }
  bool AskContinueWithoutScript(const Text& Question) override {
    // Only Yes counts: a box ended in some other way is taken as No.
    return ui::MessageDlg(Question, ui::DlgType::Error, ui::DlgButtons::YesNo) == IDYES;
  }
  // With page 0 the forward button closes the window and the back button stays disabled once the
  // click handler ends.
  void MarkRunEnded() override { F.CurrentPage = 0; }
  void CloseMainWindow() override { F.Close(); }
  // Takes back the disabling done in btWeiterClick. The button is enabled before it gets the
  // focus, since Windows gives none to a disabled control.
  void EnableCloseButton(const Text& Caption) override {
    F.btWeiter.SetEnabled(true);
    F.btWeiter.SetCaption(Caption);
    F.FocusOn(F.btWeiter);
  }
  void DisableCancel() override { F.btAbbrechen.SetEnabled(false); }
  // Font and caption are set before FitPages, which measures the label to decide how high the
  // pages must be.
  void ShowResult(bool Success, const Text& Line) override {
    ui::FontSpec f = F.laStep3.GetFont();
    f.Bold = true;
    f.Color = Success ? RGB(0, 128, 0) : RGB(255, 0, 0);
    F.laStep3.SetFont(f);
    F.laStep3.SetCaption(Line);
    F.FitPages();
  }
  void ShowWarning(const Text& Message) override {
    ui::MessageDlg(Message, ui::DlgType::Warning, ui::DlgButtons::Ok);
  }

 private:
  TUninstallWindow& F;
};

}  // namespace

// "Program=Foo [Version=1]" gives "Foo": the cut after the first "=" leaves "Foo [Version=1]", and
// " [" then ends the name. Later equals signs do no harm, but a title that itself contains " [" is
// shortened there. "Program=" gives Fallback.
Text CaptionFromScript(const std::vector<Text>& Lines, const Text& Fallback) {
  if (Lines.empty()) return Fallback;
  const Text& first = Lines.front();
  const size_t equals = first.find(u'=');
  if (equals == Text::npos) return first.empty() ? Fallback : first;
  Text name = first.substr(equals + 1);
  const size_t details = name.find(u" [");
  if (details != Text::npos) name.resize(details);
  return name.empty() ? Fallback : name;
}

// "A & B" becomes "A && B", which the control draws with one ampersand.
Text WelcomeText(const Text& Product, const Text& GameFolder) {
  Text shown;
  for (char16_t c : Product) {
    shown += c;
    if (c == u'&') shown += u'&';
  }
  Text folder = GameFolder;
  // The closing backslash is dropped for display, except in a drive root such as "C:\", which
  // would mean something else without it. The length test also keeps back() off an empty text.
  if (folder.size() > 3 && folder.back() == u'\\') folder.pop_back();
  return u"Deinstallieren vom Addon \"" + shown +
         u"\"\r\n\r\nEntfernt werden seine Dateien im Ordner\r\n" + folder +
         u"\r\nsowie seine Eintr\u00E4ge im Startmen\u00FC und in der Registrierung.";
}

int32_t PublisherPanelWidth(int32_t TextWidth) {
  // The product is formed in 64 bits so that a large width cannot overflow. A width of 100 gives
  // 125; 98 gives 122.5 and so 122, while 102 gives 127.5 and so 128.
  return static_cast<int32_t>(DivideRoundHalfEven(static_cast<int64_t>(TextWidth) * 5, 4));
}

TUninstallWindow::TUninstallWindow() : ui::Form(u"fmSetupMain") {
  // As designed: both pages side by side in a wider window; FormCreate
  // stacks them and narrows the window.
  SetClientSize(807, 310);

  ui::LayOutHeader(imTop, Label2, Panel2, 809);

  gbPage1.SetBounds(8, 88, 334, 121);
  StaticText2.SetBounds(8, 24, 317, 58);
  StaticText2.SetFont(Font(u"MS Sans Serif", 13, true));
  StaticText2.SetCaption(u"Deinstallieren vom Addon");
  gbPage2.SetBounds(348, 88, 337, 121);
  leFortschritt.SetLabelCaption(u"Fortschritt");
  leFortschritt.SetBounds(11, 45, 315, 21);
  leFortschritt.SetReadOnly(true);
  leFortschritt.SetColor(GetSysColor(COLOR_BTNFACE));
  pgFortschritt.SetBounds(11, 74, 315, 17);
  pgFortschritt.SetRange(0, 100);
  pgFortschritt.SetAccessibleName(u"Fortschritt");
  laStep3.SetBounds(11, 100, 0, 0);
  laStep3.SetWrapWidth(315);

  ui::LayOutFooter(Panel1, XiPanel2, btBack, btWeiter, btAbbrechen,
                   {222, 224, 807, ui::akLeft | ui::akTop | ui::akRight});
  sbMain.SetPanelWidth(0, 300);
  sbMain.SetPanelWidth(1, 50);

  btBack.OnClick = [this] { btBackClick(); };
  btWeiter.OnClick = [this] { btWeiterClick(); };
  btAbbrechen.OnClick = [this] { btAbbrechenClick(); };
  sbMain.OnResize = [this] { sbMainResize(); };
  OnShow = [this] { FormShow(); };
  // The texts measure differently at another DPI.
  OnDpiChange = [this] {
    CopyrightSize = PublisherPanelWidth(sbMain.TextExtent(PublisherText).cx);
    ui::ShowPublisherPanel(sbMain, PublisherText, CopyrightSize);
    sbMainResize();
    FitPages();
  };

  imTop.LoadFromResource(IDR_BANNER);
  Create();
  PutLastInTabOrder({&btBack, &btWeiter, &btAbbrechen});
  SetDefaultButton(&btWeiter);
  SetCancelButton(&btAbbrechen);
  FormCreate();
}

TUninstallWindow::~TUninstallWindow() = default;

void TUninstallWindow::FormCreate() {
  // Anything but 0 means the privileges could not be enabled. Result is set before the program is
  // told to end, so that its exit code reports the failed start.
  if (EnablePrivileges(StartupPrivileges) != 0) {
    Result = ExitCode::CouldNotStart;
    ui::ShowMessage(GetLangText(32, u"Keine ausreichende Rechte zum Ausführen des Uninstaller!\\\\Bitte mit "
                                    u"Administrator Rechten erneut ausführen."));
    ui::Terminate();
  }

  UninstallerFolder = InstalledUninstallerFolder();

  // The built-in title is set first and doubles as the fallback: it stays when there is no script,
  // when loading throws, or when the header yields no name.
  ProductCaption = Uninstaller::ProductFullTitle;
  const Text script = UninstallerFolder + u"uninstall.dat";
  if (ScriptFileExists(script)) {
    try {
      ProductCaption = CaptionFromScript(LoadScriptFile(script), ProductCaption);
    } catch (const AppError& error) {
      // The replay reports an unreadable script when it starts.
      DebugLog(3, 0, Fmt(u"uninstall.dat nicht lesbar: %s", error.Message()));
    }
  }

  SetCaption(u"Uninstaller - Addon \"" + ProductCaption + u"\"");
  // The game folder is taken to be the one directly above the uninstaller's.
  StaticText2.SetCaption(WelcomeText(ProductCaption, ParentFolder(UninstallerFolder)));

  CopyrightSize = PublisherPanelWidth(sbMain.TextExtent(PublisherText).cx);
  ui::ShowPublisherPanel(sbMain, PublisherText, CopyrightSize);
  sbMainResize();

  CurrentPage = 1;
  ui::StackPages({&gbPage1, &gbPage2}, 253, 87, 340, 120);
  SetClientSize(600, 310);
  // Comes after the welcome text and the designed client size are set, as it measures the one and
  // may enlarge the other.
  FitPages();
}

void TUninstallWindow::FitPages() {
  constexpr int kDesignedPage = 120, kDesignedClient = 310, kDesignedBandTop = 224, kMargin = 8;
  // The needed height is asked for afresh on each call, so the text field can shrink again as well
  // as grow, though never below 58.
  StaticText2.SetBounds(StaticText2.GetLeft(), StaticText2.GetTop(), StaticText2.GetWidth(),
                        std::max(58, StaticText2.NeededHeight()));
  // A text 118 high needs 24 + 118 + 8 = 150, so the page grows by 30, the footer band moves from
  // 224 to 254 and the client height from 310 to 340.
  int page = std::max(kDesignedPage, StaticText2.GetTop() + StaticText2.GetHeight() + kMargin);
  // The result line counts only once ShowResult has given it a caption.
  if (!laStep3.GetCaption().empty()) page = std::max(page, laStep3.GetTop() + laStep3.GetHeight() + kMargin);
  if (page == gbPage1.GetHeight() && page == gbPage2.GetHeight()) return;
  for (ui::GroupBox* p : {&gbPage1, &gbPage2}) p->SetBounds(p->GetLeft(), p->GetTop(), p->GetWidth(), page);
  // The footer's band begins below the pages as designed.
  XiPanel2.SetBounds(XiPanel2.GetLeft(), kDesignedBandTop + page - kDesignedPage, XiPanel2.GetWidth(),
                     XiPanel2.GetHeight());
  ResizeClient(ClientWidth(), kDesignedClient + page - kDesignedPage);
}

void TUninstallWindow::FormShow() { DisplayForm(); }

void TUninstallWindow::SetPagePosition(ui::GroupBox& Source, ui::GroupBox& Dest) { ui::PlaceLike(Source, Dest); }

// Sets page and buttons from CurrentPage alone, so callers change that first. Page 0 would leave
// both pages hidden; the click handlers never call this with it.
void TUninstallWindow::DisplayForm() {
  ui::HidePages({&gbPage1, &gbPage2});
  if (CurrentPage == 1) {
    gbPage1.SetVisible(true);
    btBack.SetEnabled(false);
    btWeiter.SetEnabled(true);
    Label2.SetCaption(u"Willkommen");
  } else if (CurrentPage == 2) {
    gbPage2.SetVisible(true);
    btBack.SetEnabled(true);
    btWeiter.SetEnabled(true);
    Label2.SetCaption(u"Fortschritt");
  }
  btWeiter.SetCaption(CurrentPage == PageCount ? u"&Fertigstellen" : u"&Weiter");
}

void TUninstallWindow::btBackClick() {
  // The progress page stays while the replay works.
  if (UninstallRunning()) return;
  if (CurrentPage > 1) {
    --CurrentPage;
    DisplayForm();
  }
}

// One button does three jobs: on page 1 it moves on, on page 2 it starts the replay, and after the
// run, at page 0, it closes the window.
void TUninstallWindow::btWeiterClick() {
  if (UninstallRunning()) return;  // a second run cannot start
  if (CurrentPage <= 0) {
    Close();
  } else if (CurrentPage < PageCount) {
    ++CurrentPage;
    DisplayForm();
  } else {
    // Must precede the disabling below, because for page 2 it enables both the back and the
    // forward button.
    DisplayForm();
    // The back button gets its state back however the run ends.
    btBack.SetEnabled(false);
    // After the run there is no page to go back to.
    const auto unlockBack = OnScopeExit([this] { btBack.SetEnabled(CurrentPage > 0); });
    btWeiter.SetEnabled(false);  // the run enables it again as "&Schließen"
    WindowView view(*this);
    // An error that the run passes on (to the error box) leaves it failed.
    Result = ExitCodeFor(RunOutcome::Failed);
    // Returns only when the replay is over, so the local view outlives each call made to it. The
    // capital letter in the name makes no difference to Windows, which ignores case in file names
    // by default.
    Result = ExitCodeFor(RunUninstall(UninstallerFolder, u"Uninstall.dat", view));
  }
}

// Closing ends the program; during a run that happens once the run is over.
void TUninstallWindow::btAbbrechenClick() { Close(); }

void TUninstallWindow::sbMainResize() { ui::FitLeftPanel(sbMain, *this, CopyrightSize); }

}  // namespace uninstall
