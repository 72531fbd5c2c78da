// Runs the whole installation of an add-on without a window and prints how
// long it took, how many originals it saved and what its write-ahead journal
// cost: the archive's entries extracted into the destination, the
// uninstaller copied and registered, the manual's shortcut created, the
// product key written and uninstall.dat saved.
//
//   bench-install [--password-file FILE] DATA_FILE DESTINATION_FOLDER UNINSTALLER_FOLDER
//   bench-install --manual-name   prints the file name of the manual that
//                                 the shortcut step links to
//
// DATA_FILE is the add-on's data file, packed with the build's password or
// with the one in the first line of FILE, which the run then uses instead;
// UNINSTALLER_FOLDER holds uninstall.exe, as the setup program's folder does.
// The run writes the real registry and start menu, so run it in a Wine prefix
// of its own. Exits with 0 only when the run ended with success.
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>

#include "Application.h"
#include "system/FilePaths.h"
#include "system/FilePaths.win.h"
#include "ProductSettings.h"
#include "record/ScriptJournal.h"
#include "record/UninstallScript.h"
#include "text/Text.h"
#include "text/Text.win.h"
#include "archive/ZipArchive.h"
#include "archive/ZipExtractPool.h"
#include "SetupWizard.h"
#include "InstallRun.h"

namespace {

// The progress page for a console: keeps what the run shows and processes
// the thread's messages the way the window does.
class ConsoleInstallView : public setup::TInstallView {
 public:
  void SetStepLabel(const Text&) override {}
  void SetStepText(const Text& Value) override {
    if (!Value.empty()) LastStep = Value;
  }
  void SetProgress(int Percent) override {
    if (Percent < LastProgress) ProgressWentBack = true;
    // The working set at every quarter of the entries: how the run's memory
    // grows with them.
    if (Percent != LastProgress && Percent % 25 == 0) {
      PROCESS_MEMORY_COUNTERS counters = {};
      counters.cb = sizeof(counters);
      if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        Growth += Fmt(u"%s%u %%: %s MiB", Growth.empty() ? Text() : Text(u", "), static_cast<unsigned long long>(Percent),
                      UIntToText((counters.WorkingSetSize + 524288) / 1048576));
    }
    LastProgress = Percent;
    ++ProgressCalls;
  }
  void SetResultLine(const Text& Line, uint32_t Colour) override {
    ResultLine = Line;
    ResultColour = Colour;
  }
  void SetForwardButton(bool, const Text&) override {}
  void SetCancelEnabled(bool) override {}
  void ShowErrorMessage(const Text& Message) override {
    ++ErrorCount;
    std::fprintf(stderr, "bench-install: %s\n", TextToUtf8(Message).c_str());
  }
  void ProcessMessages() override { ui::ProcessMessagesNowAndThen(); }
  bool CancelRequested() override { return false; }
  void RunStateChanged(bool Running) override { RunningStates += Running ? 1 : -1; }

  Text LastStep;
  Text Growth;  // the working set over the entries
  Text ResultLine;
  uint32_t ResultColour = 0;
  int LastProgress = -1;
  long ProgressCalls = 0;
  bool ProgressWentBack = false;
  int ErrorCount = 0;
  int RunningStates = 0;
};

// The folder part of a path, ending with a backslash.
Text FolderOf(const Text& Path) {
  const size_t cut = Path.find_last_of(u"\\/");
  return cut == Text::npos ? Text(u".\\") : Path.substr(0, cut + 1);
}

Text FullPath(const Text& Path) {
  const DWORD needed = GetFullPathNameW(W(Path), 0, nullptr, nullptr);
  if (needed == 0) return Path;
  std::wstring buffer(needed, L'\0');
  const DWORD written = GetFullPathNameW(W(Path), needed, buffer.data(), nullptr);
  if (written == 0 || written >= needed) return Path;
  buffer.resize(written);
  return FromW(buffer.c_str());
}

}  // namespace

namespace {

// The process's working set now and at its peak, and its private bytes
// (PagefileUsage) now and at their peak, in MiB.
void WorkingSet(double& Now, double& Peak, double& Private, double& PeakPrivate) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  Now = Peak = Private = PeakPrivate = 0;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return;
  Now = static_cast<double>(counters.WorkingSetSize) / 1048576.0;
  Peak = static_cast<double>(counters.PeakWorkingSetSize) / 1048576.0;
  Private = static_cast<double>(counters.PagefileUsage) / 1048576.0;
  PeakPrivate = static_cast<double>(counters.PeakPagefileUsage) / 1048576.0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // What the process holds before it reads the archive: the program and the
  // system's libraries (under Wine some 40 MiB of them).
  double startMib = 0, startPeakMib = 0, startPrivateMib = 0, startPeakPrivateMib = 0;
  WorkingSet(startMib, startPeakMib, startPrivateMib, startPeakPrivateMib);
  const setup::TProductSettings product = setup::MakeProductSettings();
  if (argc == 2 && Text(FromW(argv[1])) == u"--manual-name") {
    std::printf("%s\n", TextToUtf8(product.ManualFileName).c_str());
    return 0;
  }
  // A password of the benchmark's own, so that the peer tools can be given
  // it on their command lines instead of the product's.
  Text password = product.ArchivePassword;
  if (argc == 6 && Text(FromW(argv[1])) == u"--password-file") {
    std::ifstream in(argv[2]);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      std::fprintf(stderr, "bench-install: no password in the password file\n");
      return 2;
    }
    password = TextFromUtf8(line);
    argv += 2;
    argc -= 2;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: bench-install [--password-file FILE] DATA_FILE DESTINATION_FOLDER UNINSTALLER_FOLDER"
                 " | --manual-name\n");
    return 2;
  }
  const Text dataFile = FullPath(FromW(argv[1]));
  const Text destination = WithSeparator(FullPath(FromW(argv[2])));
  const Text setupFolder = WithSeparator(FullPath(FromW(argv[3])));

  // What the run will meet, counted before the clock starts.
  uint64_t bytes = 0;
  size_t files = 0;
  size_t entries = 0;
  unsigned workers = 0;  // as the run sizes its pool for this archive
  {
    ZipArchive archive;
    const ZipResult opened = archive.Open(dataFile);
    if (!opened.Ok()) {
      std::fprintf(stderr, "bench-install: %s\n", TextToUtf8(opened.Message).c_str());
      return 1;
    }
    entries = archive.Count();
    for (const ZipEntry& entry : archive.Entries()) {
      if (!entry.IsFolder) ++files;
    }
    bytes = archive.TotalSize();
    workers = ExtractionWorkerCount(archive);
  }

  // The job as the setup window fills it once the user starts the run.
  setup::TInstallJob job;
  job.Destination = destination;
  job.SourceFolder = FolderOf(dataFile);
  job.SetupProgramPath = setupFolder + u"setup.exe";
  job.SetupFolder = setupFolder;
  job.Product = product;
  job.Product.DataFileName = dataFile.substr(job.SourceFolder.size());
  job.Product.ArchivePassword = password;

  ConsoleInstallView view;
  std::optional<RunOutcome> outcome;
  const auto start = std::chrono::steady_clock::now();
  try {
    outcome = setup::RunInstallation(job, view);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-install: the run raised an error: %s\n", e.what());
    outcome = RunOutcome::Failed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The run's peak, before this program reads the script back below.
  double endMib = 0, peakMib = 0, privateMib = 0, peakPrivateMib = 0;
  WorkingSet(endMib, peakMib, privateMib, peakPrivateMib);

  // The write-ahead journal's share of the run: the same class writing the
  // run's own records again, one line at a time as the run does.
  double journalSeconds = 0;
  size_t journalLines = 0;
  if (FileExists(job.UninstallFolder() + u"uninstall.dat")) {
    const std::vector<Text> lines = LoadScriptFile(job.UninstallFolder() + u"uninstall.dat");
    journalLines = lines.size();
    const auto journalStart = std::chrono::steady_clock::now();
    ScriptJournal journal;
    journal.Begin(ScriptJournal::PathFor(u"bench-install-journal"), u"Journal=bench");
    for (const Text& line : lines) journal.Add(line);
    journal.Flush();
    journal.Discard();
    journalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - journalStart).count();
  }
  size_t saved = 0;
  if (FileExists(job.UninstallFolder() + u"uninstall.dat")) {
    for (const Text& line : LoadScriptFile(job.UninstallFolder() + u"uninstall.dat"))
      if (line.rfind(u"Move;", 0) == 0) ++saved;
  }

  const bool success = outcome == RunOutcome::Completed && view.ResultColour == setup::ResultColourSuccess && view.ErrorCount == 0 &&
                       view.RunningStates == 0 && view.LastProgress == 100 && !view.ProgressWentBack &&
                       FileExists(job.UninstallFolder() + u"uninstall.dat");
  const double mib = static_cast<double>(bytes) / 1048576.0;
  std::printf("install: %zu entries (%zu files), %.1f MiB in %.3f s = %.1f MiB/s, %.0f entries/s\n", entries, files,
              mib, seconds, seconds > 0 ? mib / seconds : 0.0, seconds > 0 ? entries / seconds : 0.0);
  std::printf("result: %s (%s, %ld progress updates)\n", TextToUtf8(view.ResultLine).c_str(),
              success ? "success" : "failure", view.ProgressCalls);
  std::printf("originals saved: %zu; journal: %zu lines in %.3f s = %.1f %% of the run\n", saved, journalLines,
              journalSeconds, seconds > 0 ? 100.0 * journalSeconds / seconds : 0.0);
  // The process's peak working set (PeakWorkingSetSize) up to the run's
  // end, and what the run added to what the process held before it read
  // the archive.
  std::printf("peak memory: %.1f MiB, %.1f MiB of it above the %.1f MiB at the start; %u extraction workers\n",
              peakMib, peakMib - startMib, startMib, workers);
  // Wine keeps no peak of the private bytes (its PeakPagefileUsage is the
  // present value): they are shown at the run's end.
  std::printf("private bytes (PagefileUsage): %.1f MiB at the run's end (peak counter %.1f MiB), %.1f MiB at the start\n",
              privateMib, peakPrivateMib, startPrivateMib);
  std::printf("working set over the entries: %s\n", TextToUtf8(view.Growth).c_str());
  std::printf("seconds=%.3f\n", seconds);
  std::printf("peak_mib=%.1f\n", peakMib);
  std::printf("run_mib=%.1f\n", peakMib - startMib);
  std::printf("private_mib=%.1f\n", privateMib);
  std::printf("workers=%u\n", workers);
  return success ? 0 : 1;
}
