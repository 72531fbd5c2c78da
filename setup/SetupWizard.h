// The setup's one window: a wizard of five visible pages that leads to the
// installation run.
#pragma once

#include <array>

#include <cstdint>

#include "text/CommandLine.h"
#include "text/Text.h"
#include "Ui.h"
#include "InstallPreparation.h"
#include "InstallRun.h"
#include "ProductSettings.h"

namespace setup {

// The last wizard step: on it the forward button starts the installation.
constexpr int32_t PageCount = 7;
// Needed space until the data file tells better: 1004 MiB.
constexpr int64_t DefaultNeededBytes = 1052770304;

// Text numbers of this window.
enum : int32_t {
  TextCaption = 0,
  TextWeiter = 6,
  TextLicenceTitle = 22,
  TextNotesTitle = 23,
  TextSettingsTitle = 25,
  TextWelcomeTitle = 26,
  TextInstallTypeTitle = 27,
  TextProgressTitle = 28,
  TextDataFileMissing = 31,
  TextNoRights = 32,
  TextDestDialog = 34,
  TextSourceDialog = 35,
  TextCloseQuestion = 37,
  TextIntro = 101,
  TextVersion = 102,
  TextStarten = 5555,
};

class TSetupWizard : public ui::Form {
 public:
  // Product: the settings of this build; AtStart: what the program's start
  // found of a killed run (a run may not begin while it could not be taken
  // back in full).
  explicit TSetupWizard(const TProductSettings& Product, const Recovery& AtStart = {});
  ~TSetupWizard() override;

  // Header, footer and status bar.
  ui::Picture imTop{this, u"imTop"};
  ui::Label laStepDisplay{this, u"laStepDisplay"};
  ui::Line Panel2{this, u"Panel2"};
  ui::Picture imLeft{this, u"imLeft"};
  ui::Line Panel1{this, u"Panel1"};
  ui::GradientPanel XiPanel2{this, u"XiPanel2"};
  ui::Button btBack{this, u"btBack"};
  ui::Button btWeiter{this, u"btWeiter"};
  ui::Button btAbbrechen{this, u"btAbbrechen"};
  ui::StatusBar sbMain{this, u"sbMain", 2};

  // Page 1: welcome.
  ui::GroupBox gbPage1{this, u"gbPage1"};
  ui::StaticText stIntro{&gbPage1, u"stIntro", ui::StaticText::Align::Center};
  ui::StaticText stVersion{&gbPage1, u"stVersion", ui::StaticText::Align::Right};
  // Page 2: licence.
  ui::GroupBox gbPage2{this, u"gbPage2"};
  ui::RichView reLizenz{&gbPage2, u"reLizenz"};
  ui::RadioButton rbAccept{&gbPage2, u"rbAccept"};
  ui::RadioButton rbNoAccept{&gbPage2, u"rbNoAccept"};
  // Page 3: notes.
  ui::GroupBox gbPage3{this, u"gbPage3"};
  ui::TextView meReadme{&gbPage3, u"meReadme"};
  // Step 4 has a page that is never shown.
  ui::GroupBox gbPage4{this, u"gbPage4"};
  // Page 6: settings.
  ui::GroupBox gbPage6{this, u"gbPage6"};
  ui::LabeledEdit LeDestination{&gbPage6, u"LeDestination"};
  ui::Button btDestPath{&gbPage6, u"btDestPath"};
  ui::LabeledEdit leBenoetigt{&gbPage6, u"leBenoetigt"};
  ui::LabeledEdit leFrei{&gbPage6, u"leFrei"};
  ui::LabeledEdit leSource{&gbPage6, u"leSource"};
  ui::Button btSourcePath{&gbPage6, u"btSourcePath"};
  ui::CheckBox cbSaveFiles{&gbPage6, u"cbSaveFiles"};
  // The game folders that the store names, when it names more than one: a
  // choice each, the first preselected (the folder dialog stays).
  ui::Label laGameFolders{&gbPage6, u"laGameFolders"};
  ui::RadioButton rbGameFolder1{&gbPage6, u"rbGameFolder1"};
  ui::RadioButton rbGameFolder2{&gbPage6, u"rbGameFolder2"};
  ui::RadioButton rbGameFolder3{&gbPage6, u"rbGameFolder3"};
  ui::RadioButton rbGameFolder4{&gbPage6, u"rbGameFolder4"};
  // Page 7: progress.
  ui::GroupBox gbPage7{this, u"gbPage7"};
  ui::LabeledEdit leFortschritt{&gbPage7, u"leFortschritt"};
  ui::ProgressBar pgFortschritt{&gbPage7, u"pgFortschritt"};
  ui::Label laSetupRslt{&gbPage7, u"laSetupRslt"};

  // Wizard state.
  const TProductSettings Product;
  const Recovery StartRecovery;
  // The folder of the running setup program, with a trailing backslash.
  Text SetupFolder;
  // The data file of the source field as the space fields last read it.
  DataFileFacts DataFile;
  int32_t CurrentPage = 1;
  bool CancelRequested = false;
  int64_t NeededBytes = 0;
  bool fFirstActivate = false;
  int32_t fKeyDirection = 1;
  // The destination in which the user let this version replace a newer one.
  Text fReplaceNewerIn;
  int32_t CopyrightSize = 0;
  // The destination given on the command line (/DIR); empty: the game's.
  Text PresetDestination;
  // The program's exit code as the wizard ends.
  ExitCode Result = ExitCode::CancelledBefore;

  // Window events.
  void FormCreate();
  void FormShow();
  void FormActivate();
  void FormClose(ui::CloseAction& Action);
  void sbMainResize();
  // The publisher panel: 37 digits and the size grip in the bar's font.
  void FitPublisherPanel();
  // The welcome text as high as its lines need.
  void FitIntro();
  static void SetPagePosition(ui::GroupBox& Source, ui::GroupBox& Dest);

  // The wizard.
  void DisplayForm();
  void btBackClick();
  void btWeiterClick();
  void btAbbrechenClick();
  void rbAcceptClick();

  // Game location and space.
  void CheckInstalledFS();
  // The destination field from ChooseDestination: /DIR as given, the game
  // store's entry as CheckDestination reads it (as the store gives it when
  // it cannot be used), or the fallback.
  void SetDestination();
  // Normalises the destination field (CheckDestination); a folder that
  // cannot be used is named in an error box and false comes back.
  bool AcceptDestination();
  // Reads the source's data file once and fills the space fields: needed
  // (its entries, else the built-in figure) and free at Destination
  // (FreeBytesFor), red when too little.
  void SetFreeSpace(const Text& Destination);
  void btDestPathClick();
  void btSourcePathClick();
  // The choices of game folders: Folders (as CheckDestination gives them),
  // shown when there are two or more, the one that the destination field
  // names checked.
  void ShowGameFolderChoices(const std::vector<Text>& Folders);
  void rbGameFolderClick(size_t Index);
  std::array<ui::RadioButton*, 4> GameFolderButtons();
  std::vector<Text> GameFolderChoices;

  // The data file as the settings page and the run read it.
  Text DataFilePath();

  // Starts the installation run on the progress page.
  void RunInstallationStep();

 private:
  void LoadPictures();
};

}  // namespace setup
