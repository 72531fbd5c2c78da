#include "SetupWizard.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "AddonIdentity.h"
#include "text/AppError.h"
#include "text/ByteSize.h"
#include "text/ByteSize.win.h"
#include "system/DebugLog.h"
#include "system/FilePaths.h"
#include "system/FileVersionsInfo.h"
#include "FolderDialog.h"
#include "language/Language.h"
#include "system/Privileges.h"
#include "system/Privileges.win.h"
#include "ProductSettings.h"
#include "system/RunLog.h"
#include "SetupResources.h"
#include "SetupTexts.h"
#include "Translate.h"
#include "archive/ZipArchive.h"
#include "text/ScopeGuard.h"
#include "text/Text.win.h"
#include "text/TextTools.h"

namespace setup {

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kLime = RGB(0, 255, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

using ui::Font;

constexpr int kIntroHeight = 77;

const Text kBusyCancelUndoes = u"\u201EAbbrechen\u201C macht die Installation r\u00FCckg\u00E4ngig.";

// The progress page as the installation run sees it.
class WindowView : public TInstallView {
 public:
  // The view only borrows the form. RunInstallationStep keeps it on its stack, so it lives exactly
  // as long as one run and must not be stored beyond that.
  explicit WindowView(TSetupWizard& Form) : F(Form) {}
  void SetStepLabel(const Text& Label) override { F.leFortschritt.SetLabelCaption(Label); }
  void SetStepText(const Text& Value) override { F.leFortschritt.SetText(Value); }
  void SetProgress(int Percent) override { F.pgFortschritt.SetPosition(Percent); }
  void SetResultLine(const Text& Line, uint32_t Colour) override {
    // The label's own font is read, changed and written back, so that typeface and size stay and
    // only weight and colour differ.
    ui::FontSpec f = F.laSetupRslt.GetFont();
    f.Bold = true;
    f.Color = static_cast<COLORREF>(Colour);
    F.laSetupRslt.SetFont(f);
    F.laSetupRslt.SetCaption(Line);
  }
  void SetForwardButton(bool Enabled, const Text& Caption) override {
    F.btWeiter.SetEnabled(Enabled);
    F.btWeiter.SetCaption(Caption);
  }
  void SetCancelEnabled(bool Enabled) override { F.btAbbrechen.SetEnabled(Enabled); }
  void ShowErrorMessage(const Text& Message) override {
    ui::MessageDlg(Message, ui::DlgType::Error, ui::DlgButtons::Ok);
  }
  void ProcessMessages() override { ui::ProcessMessagesNowAndThen(); }
  bool RetryBusyFile(const Text& Path, const Text& Holders) override {
    return ui::AskRetryBusyFile(Path, Holders, kBusyCancelUndoes);
  }
  // The flag is set by btAbbrechenClick on this same thread, so a click reaches the run only when
  // the run lets messages through by ProcessMessages. Long work without that call delays the
  // cancel.
  bool CancelRequested() override { return F.CancelRequested; }
  // While the run works, the user can neither leave the progress page nor
  // start a second run; cancelling stays possible.
  void RunStateChanged(bool Running) override {
    // Back becomes enabled again when the run ends, but it does nothing then: btBackClick returns
    // for a CurrentPage of 1 or less, and an ended run leaves 0 or -1.
    F.btBack.SetEnabled(!Running);
    F.btWeiter.SetEnabled(!Running);
  }

 private:
  TSetupWizard& F;
};

}  // namespace

TSetupWizard::TSetupWizard(const TProductSettings& Settings, const Recovery& AtStart)
    : ui::Form(u"fmSetupMain"), Product(Settings), StartRecovery(AtStart) {
  // Design: client 600 x 460, the pages where they are used.
  SetCaption(DesignProductTitle);
  SetClientSize(600, 460);

  ui::LayOutHeader(imTop, laStepDisplay, Panel2, 604);
  imLeft.SetBounds(8, 88, 241, 277);
  ui::LayOutFooter(Panel1, XiPanel2, btBack, btWeiter, btAbbrechen,
                   {372, 372, 600, ui::akLeft | ui::akRight | ui::akBottom});
  btBack.SetTag(5);
  btWeiter.SetTag(TextWeiter);
  btAbbrechen.SetTag(7);

  // Page 1.
  stIntro.SetBounds(8, 24, 319, kIntroHeight);
  stIntro.SetFont(Font(u"Arial", 13, true));
  stIntro.SetTag(TextIntro);
  stVersion.SetBounds(8, 252, 317, 18);
  stVersion.SetFont(Font(u"MS Sans Serif", 13, false));
  stVersion.SetTag(TextVersion);
  // The designed text is the default of text 102, which the translation
  // stores before the version is filled in.
  stVersion.SetCaption(u"Version 1.0 (%s)");
  // Page 2.
  reLizenz.SetBounds(5, 18, 332, 214);
  reLizenz.SetRtf(BuiltinLicenceRtf());
  rbAccept.SetBounds(3, 236, 300, 17);
  rbAccept.SetCaption(u"Lizenzvertrag zu&stimmen");
  rbAccept.SetTag(40);
  rbNoAccept.SetBounds(3, 259, 300, 17);
  rbNoAccept.SetCaption(u"Lizenzvertrag a&blehnen");
  rbNoAccept.SetTag(41);
  rbAccept.OnClick = [this] { rbAcceptClick(); };
  rbNoAccept.OnClick = [this] { rbAcceptClick(); };
  // Page 3.
  meReadme.SetBounds(5, 14, 330, 261);
  meReadme.SetText(BuiltinNotes());
  // Page 6.
  LeDestination.SetLabelCaption(u"Zielverzeichnis");
  LeDestination.SetBounds(7, 29, 290, 21);
  LeDestination.SetReadOnly(true);
  LeDestination.SetTag(42);
  btDestPath.SetBounds(303, 29, 22, 21);
  leBenoetigt.SetLabelPlace(ui::LabeledEdit::LabelPlace::Left);
  leBenoetigt.SetLabelCaption(u"Benötigt:");
  leBenoetigt.SetBounds(52, 53, 120, 21);
  // Its label stays within the page's column also in a wider font.
  leBenoetigt.SetLabelMinLeft(7);
  leBenoetigt.SetTag(43);
  leFrei.SetLabelPlace(ui::LabeledEdit::LabelPlace::Left);
  leFrei.SetLabelCaption(u"Frei:");
  leFrei.SetBounds(215, 53, 110, 21);
  leFrei.SetTag(44);
  for (ui::LabeledEdit* space : {&leBenoetigt, &leFrei}) {
    space->SetReadOnly(true);
    space->SetRightAligned(true);
    space->SetTabStop(false);
  }
  leSource.SetLabelCaption(u"Quell-Verzeichnis");
  leSource.SetBounds(7, 118, 290, 21);
  leSource.SetReadOnly(true);
  leSource.SetTag(45);
  btSourcePath.SetBounds(303, 118, 22, 21);
  btDestPath.SetIconResource(IDI_FOLDER, 16);
  btSourcePath.SetIconResource(IDI_FOLDER, 16);
  btDestPath.SetHint(u"Zielverzeichnis w\u00E4hlen");
  btSourcePath.SetHint(u"Quell-Verzeichnis w\u00E4hlen");
  btDestPath.OnClick = [this] { btDestPathClick(); };
  btSourcePath.OnClick = [this] { btSourcePathClick(); };
  cbSaveFiles.SetBounds(7, 174, 300, 17);
  cbSaveFiles.SetCaption(u"Dateien die überschrieben werden sichern");
  cbSaveFiles.SetVisible(false);
  laGameFolders.SetBounds(7, 150, 318, 15);
  laGameFolders.SetCaption(u"Gefundene Spielordner:");
  laGameFolders.SetVisible(false);
  int choiceTop = 168;
  size_t choice = 0;
  for (ui::RadioButton* button : GameFolderButtons()) {
    button->SetBounds(7, choiceTop, 318, 17);
    button->SetVisible(false);
    button->OnClick = [this, choice] { rbGameFolderClick(choice); };
    choiceTop += 21;
    ++choice;
  }
  // Page 7.
  leFortschritt.SetLabelCaption(u"Fortschritt");
  leFortschritt.SetBounds(9, 68, 315, 21);
  leFortschritt.SetReadOnly(true);
  leFortschritt.SetColor(GetSysColor(COLOR_BTNFACE));
  leFortschritt.SetTag(47);
  pgFortschritt.SetBounds(9, 95, 315, 17);
  pgFortschritt.SetRange(0, 100);
  laSetupRslt.SetBounds(11, 250, 0, 0);

  // The pages as designed, side by side; FormCreate stacks them.
  int left = 253;
  for (ui::GroupBox* page : {&gbPage1, &gbPage2, &gbPage3, &gbPage4, &gbPage6, &gbPage7}) {
    page->SetBounds(left, 87, 340, 280);
    page->SetVisible(false);
    left += 8;
  }

  btBack.OnClick = [this] { btBackClick(); };
  btWeiter.OnClick = [this] { btWeiterClick(); };
  btAbbrechen.OnClick = [this] { btAbbrechenClick(); };
  sbMain.OnResize = [this] { sbMainResize(); };
  OnShow = [this] { FormShow(); };
  OnActivate = [this] { FormActivate(); };
  OnClose = [this](ui::CloseAction& Action) { FormClose(Action); };
  OnDpiChange = [this] {
    FitPublisherPanel();
    FitIntro();
  };

  LoadPictures();
  Create();
  // Tab goes through the page's content first, then the footer; Enter goes
  // forward, Escape cancels.
  PutLastInTabOrder({&btBack, &btWeiter, &btAbbrechen});
  SetDefaultButton(&btWeiter);
  SetCancelButton(&btAbbrechen);
  FormCreate();
}

TSetupWizard::~TSetupWizard() = default;

void TSetupWizard::LoadPictures() {
  imTop.LoadFromResource(IDR_BANNER);
  imLeft.LoadFromResource(IDR_SIDE);
}

void TSetupWizard::SetPagePosition(ui::GroupBox& Source, ui::GroupBox& Dest) { ui::PlaceLike(Source, Dest); }

void TSetupWizard::FormCreate() {
  const Text program = ProgramFileName();
  SetupFolder = FolderPart(program);
  // False means that the first activation is still to come; FormActivate turns it to true and does
  // its work at that moment.
  fFirstActivate = false;
  leSource.SetText(SetupFolder);
  CurrentPage = 1;
  ui::StackPages({&gbPage1, &gbPage2, &gbPage3, &gbPage4, &gbPage6, &gbPage7}, 253, 87, 340, 280);
  SetClientSize(600, 460);
}

void TSetupWizard::FormShow() { DisplayForm(); }

void TSetupWizard::FormActivate() {
  if (fFirstActivate) return;
  fFirstActivate = true;
  RegisterForms({this});
  LoadLanguageBlock(ProgramFileName(), TextTable, true, true);
  TranslateAllForms();

  if (EnablePrivileges(StartupPrivileges) != 0) {
    Result = ExitCode::CouldNotStart;
    ui::ShowMessage(GetLangText(
        TextNoRights,
        u"Keine ausreichende Rechte zum Ausführen des Setups!\\\\Bitte mit Administrator Rechten erneut ausführen."));
    ui::Terminate();
    return;
  }

  SetCaption(Fmt(GetLangText(TextCaption, u"Addon %s - Setup"), Product.ProductFullTitle));
  stIntro.SetCaption(Fmt(u"\r\nMit &diesem Programm installieren Sie das Addon \"%s\" für " ADDON_ID_GAME_TITLE,
                         Product.ProductFullTitle));
  stVersion.SetCaption(Fmt(GetLangText(TextVersion, u"Version 1.0 (%s)"), GetFileVersionText(u"0409", false)));
  FitIntro();

  FitPublisherPanel();

  // A licence or notes file that exists but cannot be read: the built-in
  // text stays, and the user learns why.
  const Text licence = SetupFolder + u"Lizenzvertrag.rtf";
  Text error;
  if (FileExists(licence) && !reLizenz.LoadRtfFile(licence, error)) {
    DebugLog(3, 0, Fmt(u"%s nicht geladen: %s", licence, error));
    ui::MessageDlg(Fmt(u"Die Datei \"%s\" kann nicht gelesen werden (%s).", licence, error), ui::DlgType::Error,
                   ui::DlgButtons::Ok);
  }
  const Text readme = SetupFolder + u"Readme.txt";
  if (FileExists(readme) && !meReadme.LoadUtf8File(readme, error)) {
    DebugLog(3, 0, Fmt(u"%s nicht geladen: %s", readme, error));
    ui::MessageDlg(Fmt(u"Die Datei \"%s\" kann nicht gelesen werden (%s).", readme, error), ui::DlgType::Error,
                   ui::DlgButtons::Ok);
  }

  // Names for screen readers where no label stands before the control.
  reLizenz.SetAccessibleName(GetLangText(TextLicenceTitle, u"Lizenzvereinbarung"));
  meReadme.SetAccessibleName(GetLangText(TextNotesTitle, u"Hinweise"));
  pgFortschritt.SetAccessibleName(GetLangText(TextProgressTitle, u"Installationsfortschritt"));

  CheckInstalledFS();
  DisplayForm();
}

void TSetupWizard::FormClose(ui::CloseAction& Action) {
  // A run that ended has set 0 or -1: there is nothing left to cancel, and the window closes
  // without a question. While a run works CurrentPage is still 7, so closing asks then too.
  if (CurrentPage <= 0) return;
  const int answer =
      ui::MessageDlg(GetLangText(TextCloseQuestion, u"Sind Sie sicher dass Sie das Setup abbrechen wollen ?"),
                     ui::DlgType::Confirmation, ui::DlgButtons::YesNoCancel);
  // No, Cancel and closing the box all keep the window open.
  if (answer != IDYES) Action = ui::CloseAction::None;
}

void TSetupWizard::FitIntro() {
  // As designed, or as high as the text's lines need in the font at hand
  // (it breaks into more lines at some sizes); the version stays below.
  const int height = std::min(std::max(kIntroHeight, stIntro.NeededHeight()), stVersion.GetTop() - stIntro.GetTop());
  stIntro.SetBounds(stIntro.GetLeft(), stIntro.GetTop(), stIntro.GetWidth(), height);
}

void TSetupWizard::FitPublisherPanel() {
  const SIZE eight = sbMain.TextExtent(u"8");
  CopyrightSize = 37 * eight.cx + (sbMain.SizeGrip() ? eight.cy : 0);
  ui::ShowPublisherPanel(sbMain, Product.PublisherText, CopyrightSize);
  sbMainResize();
}

void TSetupWizard::sbMainResize() { ui::FitLeftPanel(sbMain, *this, CopyrightSize); }

// ---------------------------------------------------------------------------
// The wizard

void TSetupWizard::DisplayForm() {
  ui::HidePages({&gbPage1, &gbPage2, &gbPage3, &gbPage4, &gbPage6, &gbPage7});
  switch (CurrentPage) {
    case 1:
      gbPage1.SetVisible(true);
      btBack.SetEnabled(false);
      btWeiter.SetEnabled(true);
      laStepDisplay.SetCaption(GetLangText(TextWelcomeTitle, u"Willkommen"));
      break;
    case 2:
      gbPage2.SetVisible(true);
      btBack.SetEnabled(true);
      btWeiter.SetEnabled(rbAccept.GetChecked());
      laStepDisplay.SetCaption(GetLangText(TextLicenceTitle, u"Lizenzvereinbarung"));
      break;
    case 3:
      gbPage3.SetVisible(true);
      laStepDisplay.SetCaption(GetLangText(TextNotesTitle, u"Hinweise"));
      break;
    case 4:
      btWeiter.SetEnabled(true);
      laStepDisplay.SetCaption(GetLangText(TextInstallTypeTitle, u"Installationsart"));
      // Step 4 shows nothing and passes on in the direction the user came from. Forward from page
      // 3 the nested calls go 4, 5, 6; back from page 6 they go 4, 3. Each nested click shows its
      // page before returning here, so the code after the switch already sees the final
      // CurrentPage.
      if (fKeyDirection == -1) btBackClick();
      else btWeiterClick();
      break;
    case 5:
      // Step 5 has no page: it prepares the fields of page 6 and moves on. NeededBytes is set to
      // the default before SetFreeSpace, which replaces it only when the data file gives a size.
      // Each pass forward does this anew, so the destination is chosen again as well.
      SetDestination();
      NeededBytes = DefaultNeededBytes;
      SetFreeSpace(LeDestination.GetText());
      btWeiter.SetEnabled(true);
      btWeiterClick();
      break;
    case 6: {
      gbPage6.SetVisible(true);
      laStepDisplay.SetCaption(GetLangText(TextSettingsTitle, u"Einstellungen"));
      // DataFile was filled by SetFreeSpace, in step 5 or after a new source was picked; this page
      // does not read the file itself. Without a data file the forward button stays off, so the
      // installation step cannot be reached.
      const bool found = DataFile.Found;
      btWeiter.SetEnabled(found);
      if (found) {
        leSource.SetColor(kWhite);
      } else {
        ui::MessageDlg(FormatText(GetLangText(TextDataFileMissing,
                                              u"Installations-Datei nicht gefunden!\\\\Bitte richtiges Verzeichnis "
                                              u"auswählen."),
                                  {}),
                       ui::DlgType::Error, ui::DlgButtons::Ok);
        leSource.SetColor(kRed);
      }
      leSource.Repaint();
      ui::ProcessMessages();
      break;
    }
    case 7:
      gbPage7.SetVisible(true);
      laStepDisplay.SetCaption(GetLangText(TextProgressTitle, u"Installationsfortschritt"));
      btWeiter.SetEnabled(true);
      break;
    default:
      break;
  }
  // Only page 7 is labelled as the start; the run begins with a further click there, not on
  // arriving.
  if (CurrentPage == PageCount) btWeiter.SetCaption(GetLangText(TextStarten, u"&Starten"));
  else if (CurrentPage < PageCount) btWeiter.SetCaption(GetLangText(TextWeiter, u"&Weiter"));
  ui::ProcessMessages();
}

void TSetupWizard::btBackClick() {
  fKeyDirection = -1;
  if (CurrentPage <= 1) return;
  --CurrentPage;
  // Step 5 always leads forward, so stopping there would throw the user back to page 6. From 6 the
  // count goes to 5, then 4, and DisplayForm takes the last step to page 3.
  if (CurrentPage == 5) --CurrentPage;
  DisplayForm();
}

void TSetupWizard::btWeiterClick() {
  fKeyDirection = 1;
  // After a run that ended, the forward button serves as the close button.
  if (CurrentPage <= 0) {
    Close();
    return;
  }
  if (CurrentPage >= PageCount) {
    DisplayForm();
    // Cleared after DisplayForm, which lets waiting messages through, and directly before the run,
    // so that an earlier cancel does not end the new run at its first check.
    CancelRequested = false;
    RunInstallationStep();
    return;
  }
  // The settings page lets go only of a destination that the run can use.
  if (CurrentPage == PageCount - 1 && !AcceptDestination()) return;
  ++CurrentPage;
  DisplayForm();
}

void TSetupWizard::btAbbrechenClick() {
  // The flag is set only when Close succeeds; a user who answers No lets the run go on
  // undisturbed.
  if (Close()) CancelRequested = true;
}

void TSetupWizard::rbAcceptClick() { btWeiter.SetEnabled(rbAccept.GetChecked()); }

void TSetupWizard::RunInstallationStep() {
  if (InstallationRunning()) return;
  // Once the run has ended there is no page to go back to; the focus goes
  // to the button that closes the wizard.
  const auto endPage = OnScopeExit([this] {
    if (CurrentPage > 0) return;
    btBack.SetEnabled(false);
    FocusOn(btWeiter);
  });
  WindowView view(*this);
  const Preparation prepared =
      PrepareWizardInstallation(Product, StartRecovery, LeDestination.GetText(), leSource.GetText(),
                                !fReplaceNewerIn.empty() && fReplaceNewerIn == LeDestination.GetText());
  if (!prepared.Ok()) {
    ShowRunRefused(view, prepared.Message);
    CurrentPage = -1;
    Result = prepared.Code;
    return;
  }
  // Until the run says better, a failure (an error that passes on).
  Result = ExitCodeFor(RunOutcome::Failed);
  std::optional<RunOutcome> outcome;
  try {
    outcome = RunInstallation(*prepared.Job, view);
  } catch (...) {
    CurrentPage = -1;
    throw;
  }
  if (!outcome) return;
  CurrentPage = *outcome == RunOutcome::Completed ? 0 : -1;
  Result = ExitCodeFor(*outcome);
}

// ---------------------------------------------------------------------------
// Game location and space

void TSetupWizard::CheckInstalledFS() {
  LeDestination.SetText(u"");
  // The field is filled this early only when the game store knows a folder; otherwise it stays
  // empty until step 5 chooses one, the fallback included.
  if (!GameStoreLookup(u"InstallLocation").empty()) SetDestination();
}

void TSetupWizard::SetDestination() {
  const DestinationChoice choice = ChooseDestination(!PresetDestination.empty(), PresetDestination);
  switch (choice.From) {
    case DestinationChoice::Source::Option:
      LeDestination.SetText(choice.Folder);
      return;
    case DestinationChoice::Source::GameStore: {
      // The store's text as the run would use it; one that cannot be used
      // stays as it is, and the step to the installation says why.
      const DestinationCheck checked = CheckDestination(choice.Folder);
      LeDestination.SetText(checked.Ok() ? checked.Folder : WithSeparator(choice.Folder));
      // Every game folder that the store names is offered.
      std::vector<Text> folders;
      if (choice.Found) {
        for (const GameFolderCandidate& candidate : FindGameFolders()) {
          const DestinationCheck usable = CheckDestination(candidate.Folder);
          if (usable.Ok()) folders.push_back(usable.Folder);
        }
      }
      ShowGameFolderChoices(folders);
      return;
    }
    case DestinationChoice::Source::Fallback:
      LeDestination.SetText(WithSeparator(choice.Folder));
      return;
  }
}

bool TSetupWizard::AcceptDestination() {
  const DestinationCheck checked = CheckDestination(LeDestination.GetText());
  if (checked.Ok()) {
    LeDestination.SetText(checked.Folder);
    // The add-on is registered for another game folder: a second
    // installation could not be removed, the one there can be renewed.
    Text folder = checked.Folder;
    if (const Text other = RegisteredGameFolderElsewhere(Product, folder); !other.empty()) {
      const int answer = ui::MessageDlg(RegisteredElsewhereText(Product, other, folder) +
                                            Fmt(u"\n\nSoll das Addon stattdessen im Spielordner\n%s\nneu installiert "
                                                u"werden? Mit \"Nein\" k\u00F6nnen Sie einen anderen Zielordner "
                                                u"w\u00E4hlen.",
                                                WithoutSeparator(other)),
                                        ui::DlgType::Confirmation, ui::DlgButtons::YesNo);
      if (answer != IDYES) return false;
      folder = other;
      LeDestination.SetText(folder);
      SetFreeSpace(folder);
      ShowGameFolderChoices(GameFolderChoices);
    }
    // A newer version of the add-on in that folder: only on the user's word
    // does this one take its place.
    fReplaceNewerIn.clear();
    if (const Text question = NewerVersionQuestion(Product, folder); !question.empty()) {
      if (ui::MessageDlg(question, ui::DlgType::Confirmation, ui::DlgButtons::YesNo) != IDYES) return false;
      fReplaceNewerIn = folder;
    }
    return true;
  }
  LogStep(u"Zielordner abgewiesen: " + LeDestination.GetText());
  ui::MessageDlg(checked.Problem + u"\n\nBitte einen anderen Zielordner w\u00E4hlen.", ui::DlgType::Error,
                 ui::DlgButtons::Ok);
  return false;
}

Text TSetupWizard::DataFilePath() { return WithSeparator(leSource.GetText()) + Product.DataFileName; }

void TSetupWizard::SetFreeSpace(const Text& Destination) {
  {
    // The inner block ends the hourglass as soon as the file is read, also when reading it raises
    // an error.
    ui::HourglassCursor hourglass;
    DataFile = InspectDataFile(DataFilePath());
  }
  // A size of 0 keeps the NeededBytes that was there before. That is why a caller that changes the
  // source sets DefaultNeededBytes first: the figure of the previous file would otherwise stay.
  if (DataFile.TotalSize != 0) NeededBytes = static_cast<int64_t>(DataFile.TotalSize);
  leBenoetigt.SetText(FormatByteSize(0, false, static_cast<long double>(NeededBytes)));

  const int64_t free = FreeBytesFor(Destination);
  leFrei.SetText(FormatByteSize(0, false, static_cast<long double>(free)));
  // Exactly as much free space as needed still counts as enough and shows green.
  leFrei.SetColor(free < NeededBytes ? kRed : kLime);
}

void TSetupWizard::btDestPathClick() {
  const Text title = Fmt(GetLangText(TextDestDialog, u"Ziel für (%s) suchen:"), Product.ProductFullTitle);
  const Text chosen = BrowseForFolder(title, LeDestination.GetText(), true, Handle());
  if (!chosen.empty()) LeDestination.SetText(WithSeparator(chosen));
  if (LeDestination.GetText().size() == 3)
    LeDestination.SetText(LeDestination.GetText() + Product.ProductFolderName + u"\\");
  SetFreeSpace(LeDestination.GetText());
  ShowGameFolderChoices(GameFolderChoices);
}

std::array<ui::RadioButton*, 4> TSetupWizard::GameFolderButtons() {
  return {&rbGameFolder1, &rbGameFolder2, &rbGameFolder3, &rbGameFolder4};
}

void TSetupWizard::ShowGameFolderChoices(const std::vector<Text>& Folders) {
  const std::array<ui::RadioButton*, 4> buttons = GameFolderButtons();
  GameFolderChoices.assign(Folders.begin(), Folders.begin() + std::min(Folders.size(), buttons.size()));
  const bool shown = GameFolderChoices.size() > 1;
  laGameFolders.SetVisible(shown);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const bool used = shown && i < GameFolderChoices.size();
    Text caption;
    if (used) {
      // A "&" in a folder's name is no mnemonic.
      for (const char16_t c : WithoutSeparator(GameFolderChoices[i])) caption += c == u'&' ? Text(u"&&") : Text(1, c);
    }
    buttons[i]->SetCaption(caption);
    buttons[i]->SetChecked(used && UpperCaseText(GameFolderChoices[i]) == UpperCaseText(LeDestination.GetText()));
    buttons[i]->SetVisible(used);
  }
}

void TSetupWizard::rbGameFolderClick(size_t Index) {
  if (Index >= GameFolderChoices.size()) return;
  LeDestination.SetText(GameFolderChoices[Index]);
  SetFreeSpace(LeDestination.GetText());
}

void TSetupWizard::btSourcePathClick() {
  const Text title = Fmt(GetLangText(TextSourceDialog, u"Quelle (%s) suchen:"), Product.DataFileName);
  const Text chosen = BrowseForFolder(title, leSource.GetText(), true, Handle());
  if (!chosen.empty()) leSource.SetText(WithSeparator(chosen));
  // The needed space is the chosen data file's.
  NeededBytes = DefaultNeededBytes;
  SetFreeSpace(LeDestination.GetText());
  // Showing page 6 again judges the new DataFile: it switches the forward button, colours the
  // source field and reports a missing file.
  DisplayForm();
}

}  // namespace setup
