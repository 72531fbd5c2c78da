// The installation run without its window: a game folder, the setup's
// folder with its uninstaller and a start-menu group folder below one
// scratch folder, the job with the expected product settings, and a
// progress page that records what the run shows. Needs setup_engine.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "system/Registry.h"
#include "record/UninstallScript.h"
#include "system/WinHandle.h"
#include "archive/ZipArchive.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/Identity.h"
#include "support/Registry32.h"
#include "support/SampleAddon.h"
#include "support/Shell.h"
#include "InstallRun.h"
#include "program/RunOutcome.h"

namespace installtest {

using namespace testsupport;
using setup::TInstallJob;
using setup::TInstallView;
using setup::TProductSettings;

// The progress page as the run sees it, recording every call.
class RecordingView : public TInstallView {
 public:
  Text StepLabel;
  Text StepText;
  std::vector<Text> StepTexts;
  std::vector<int> Progress;
  Text ResultLine;
  uint32_t ResultColour = 0xFFFFFFFF;
  int ResultCalls = 0;
  bool ForwardEnabled = true;
  Text ForwardCaption = u"&Starten";
  bool CancelEnabled = true;
  std::vector<Text> Errors;
  std::vector<bool> RunStates;
  int MessageRounds = 0;
  bool Cancel = false;
  // Runs inside ProcessMessages, as a click handler would.
  std::function<void()> OnProcessMessages;
  // Runs when the step text is set (after it is recorded).
  std::function<void(const Text&)> OnStepText;
  // Answers the question on a file held by another program (none: give up).
  std::function<bool(const Text& Path, const Text& Holders)> OnBusyFile;
  std::vector<Text> BusyFiles;

  void SetStepLabel(const Text& Label) override { StepLabel = Label; }
  void SetStepText(const Text& Value) override {
    StepText = Value;
    StepTexts.push_back(Value);
    if (OnStepText) OnStepText(Value);
  }
  void SetProgress(int Percent) override { Progress.push_back(Percent); }
  void SetResultLine(const Text& Line, uint32_t Colour) override {
    ResultLine = Line;
    ResultColour = Colour;
    ++ResultCalls;
  }
  void SetForwardButton(bool Enabled, const Text& Caption) override {
    ForwardEnabled = Enabled;
    ForwardCaption = Caption;
  }
  void SetCancelEnabled(bool Enabled) override { CancelEnabled = Enabled; }
  void ShowErrorMessage(const Text& Message) override { Errors.push_back(Message); }
  void ProcessMessages() override {
    ++MessageRounds;
    if (OnProcessMessages) OnProcessMessages();
  }
  bool CancelRequested() override { return Cancel; }
  void RunStateChanged(bool Running) override { RunStates.push_back(Running); }
  bool RetryBusyFile(const Text& Path, const Text& Holders) override {
    BusyFiles.push_back(Path);
    return OnBusyFile && OnBusyFile(Path, Holders);
  }
};

// Removes what a run may have left in the registry: the uninstall entry,
// the product key and the publisher's key, when empty.
inline void RemoveProductKeys() {
  RemoveKeyTree(expected::UninstallKey);
  RemoveKeyTree(expected::ProductKeyPath);
  DWORD subKeys = 0, values = 0;
  const Text publisher = u"SOFTWARE\\" + expected::PublisherFolder;
  if (CountKeyContents(publisher, subKeys, values) && subKeys == 0 && values == 0) RemoveKeyTree(publisher);
}

// A game folder, the setup's folder with its data file and uninstaller,
// and a start-menu group folder, all below one scratch folder.
struct Sandbox {
  ScratchFolder Root{u"addon-install-"};
  Text Game = Root.Path() + u"Spielordner 2\\";
  Text Setup = Root.Path() + u"Medium\\";
  Text Programs = Root.Path() + u"Programme\\";
  Text Group = Programs + expected::StartMenuGroup;

  Sandbox() {
    MakeFolder(Game);
    MakeFolder(Setup);
    MakeFolder(Programs);
    WriteBytes(Setup + u"uninstall.exe", "MZ uninstaller of this test");
    RemoveProductKeys();
  }
  ~Sandbox() { RemoveProductKeys(); }

  Text UninstallFolder() const { return Game + expected::UninstallFolderName; }
  Text ScriptPath() const { return UninstallFolder() + u"uninstall.dat"; }
  Text DataFile() const { return Setup + expected::DataFileName; }

  // The job as the window fills it, with the expected product settings.
  TInstallJob Job() const {
    TInstallJob job;
    job.Destination = Game;
    job.SourceFolder = Setup.substr(0, Setup.size() - 1);  // as the folder dialog gives it
    job.SetupProgramPath = Setup + u"setup.exe";
    job.SetupFolder = Setup;
    TProductSettings& p = job.Product;
    p.ProductTitle = expected::ProductTitle;
    p.ProductFullTitle = expected::ProductFullTitle;
    p.ProductFolderName = expected::ProductFolderName;
    p.PublisherText = expected::PublisherText;
    p.ArchivePassword = kArchivePassword;
    p.ProductRegistryKey = expected::ProductRegistryKey;
    p.UninstallFolderName = expected::UninstallFolderName;
    p.DataFileName = expected::DataFileName;
    p.StartMenuGroup = expected::StartMenuGroup;
    p.StartMenuGroupFolder = Group;
    p.ManualSubfolder = Text();
    p.ManualFileName = expected::ManualFileName;
    return job;
  }
};

}  // namespace installtest
