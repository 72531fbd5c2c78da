// The installation run: extracts the add-on's data file into the game's
// folder, installs and registers the uninstaller, creates the manual's
// shortcut, writes the product key and saves uninstall.dat.
//
// The run talks to the setup window only through TInstallView, so that it can
// be driven against the real file system and registry without a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Text.h"

class UninstallScript;

namespace setup {

// What the run reads when it starts: the window's fields and the product
// constants of this build.
struct TInstallJob {
  Text Destination;           // LeDestination: the game's folder, ends with a backslash
  Text SourceFolder;          // leSource: the folder that holds the data file
  Text SetupProgramPath;      // full path of the running setup program
  Text SetupFolder;           // its folder, ends with a backslash
  Text StartMenuGroupFolder;  // common programs folder + StartMenuGroup
  bool SaveOverwrittenFiles = false;  // cbSaveFiles

  Text DataFileName;
  Text UninstallFolderName;  // ends with a backslash
  Text ArchivePassword;
  Text ProductTitle;
  Text ProductFullTitle;
  Text ProductRegistryKey;  // ends with two backslashes
  Text PublisherText;
  Text ManualSubfolder;
  Text ManualFileName;

  Text DataFilePath() const;     // SourceFolder (backslash ensured) + DataFileName
  Text UninstallFolder() const;  // Destination + UninstallFolderName
};

// The progress page as the run sees it.
class TInstallView {
 public:
  virtual ~TInstallView() = default;
  // leFortschritt: its label and its text.
  virtual void SetStepLabel(const Text& Label) = 0;
  virtual void SetStepText(const Text& Value) = 0;
  // pgFortschritt, 0 to 100.
  virtual void SetProgress(int Percent) = 0;
  // laSetupRslt in bold with the colour given as 0x00BBGGRR.
  virtual void SetResultLine(const Text& Line, uint32_t Colour) = 0;
  virtual void SetForwardButton(bool Enabled, const Text& Caption) = 0;
  virtual void SetCancelEnabled(bool Enabled) = 0;
  // An error box with one OK button.
  virtual void ShowErrorMessage(const Text& Message) = 0;
  // Let pending window messages be processed.
  virtual void ProcessMessages() = 0;
  // Set by the cancel button once the user has confirmed.
  virtual bool CancelRequested() = 0;
  // Called before the run begins and after it has ended (before the result
  // is shown): the window keeps the user from leaving the progress page or
  // starting a second run in between.
  virtual void RunStateChanged(bool Running) = 0;
};

constexpr uint32_t ResultColourSuccess = 0x008000;  // RGB(0, 128, 0)
constexpr uint32_t ResultColourFailure = 0x0000FF;  // RGB(255, 0, 0)

// The run. CurrentPage holds the last page's number when it starts; it is 0
// after a complete run and -1 after any other ending. An error raised on the
// way passes on to the caller once the script is saved and failure shown.
// A call made while a run is under way (a second click on the forward button
// while messages are processed) returns at once and changes nothing.
void RunInstallation(const TInstallJob& Job, TInstallView& View, int32_t& CurrentPage);

// Copies the product's constants (titles, key, folder and file names,
// password, start-menu folder) from the settings into the job.
struct TProductSettings;
void TakeProductSettings(TInstallJob& Job, const TProductSettings& Settings);

// True while RunInstallation is under way.
bool InstallationRunning();

// The uninstaller step: copies uninstall.exe from the setup's folder into the
// uninstall folder and registers it with Windows. False when the copy failed.
bool InstallUninstaller(const TInstallJob& Job, UninstallScript& Script, TInstallView& View);

// The shortcut step: the start-menu group folder and the manual's shortcut.
bool InstallShortcuts(const TInstallJob& Job, UninstallScript& Script, TInstallView& View);

// Key of the Windows uninstall entry, ending with a backslash.
Text UninstallEntryKey(const Text& UninstallFolderName);

}  // namespace setup
