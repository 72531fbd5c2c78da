// Replays an uninstall script for real (files, folders, registry) and prints
// lines per second; or the raw speed of the CRC-32 that the replay checks
// files with, on one thread, over a buffer in memory.
//   bench-replay SCRIPT_FOLDER\ SCRIPT_NAME
//   bench-replay --crc-speed
#include <windows.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AddonIdentity.h"
#include "Application.h"
#include "record/ReplayRoots.win.h"
#include "record/ScriptDigest.h"
#include "system/Registry.h"
#include "text/ScopeGuard.h"
#include "record/UninstallScript.h"
#include "UninstallRun.h"
#include "text/Text.win.h"

namespace {

// A view for a console: it keeps the last progress and processes the
// thread's messages like the window does.
class ConsoleView : public uninstall::TUninstallView {
 public:
  void SetStepLabel(const Text&) override {}
  void SetStepText(const Text&) override {}
  void SetProgress(int Percent) override { progress = Percent; }
  // The way the uninstaller's window looks into its queue.
  void ProcessMessages() override { ui::ProcessMessagesNowAndThen(); }
  bool AskContinueWithoutScript(const Text&) override { return false; }
  void MarkRunEnded() override {}
  void CloseMainWindow() override {}
  void EnableCloseButton(const Text&) override {}
  void DisableCancel() override {}
  void ShowResult(bool Success, const Text&) override { success = Success; }
  void ShowWarning(const Text& Message) override { std::fprintf(stderr, "%s\n", TextToUtf8(Message).c_str()); }
  int progress = -1;
  bool success = false;
};

}  // namespace

// CRC-32 over 64 MiB of random bytes, 16 times; prints MiB/s.
int CrcSpeed() {
  std::vector<unsigned char> buffer(64u << 20);
  uint32_t seed = 12345;
  for (unsigned char& b : buffer) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
  constexpr int kRounds = 16;
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) crc = crc32(crc, buffer.data(), static_cast<uInt>(buffer.size()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("crc: %d MiB in %.3f s = %.0f MiB/s (%08lx)\n", kRounds * 64, seconds, kRounds * 64 / seconds,
              static_cast<unsigned long>(crc));
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wcscmp(argv[1], L"--crc-speed") == 0) return CrcSpeed();
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench-replay SCRIPT_FOLDER\\ SCRIPT_NAME\n");
    return 2;
  }
  const Text folder = FromW(argv[1]);
  const Text name = FromW(argv[2]);
  const size_t lines = LoadScriptFile(folder + name).size();
  // The entry vouches for the script as the setup leaves it: its digest and
  // where the game folder led (an elevated replay carries out nothing of a
  // script without them).
  WriteRegString(AddonIdentity::UninstallEntryKey, kScriptDigestValue, FileSha256Hex(folder + name));
  WriteRegString(AddonIdentity::UninstallEntryKey, kGameFolderFinalValue,
                 FinalPathOf(uninstall::InstalledScope(folder).Roots.Folders.front()));
  const auto removeEntry = OnScopeExit([] { DeleteRegKey(AddonIdentity::UninstallEntryKey, false); });
  ConsoleView view;
  const auto start = std::chrono::steady_clock::now();
  uninstall::RunUninstall(folder, name, view);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("replay: %zu lines in %.3f s = %.0f lines/s (%s)\n", lines, seconds, lines / seconds,
              view.success ? "success" : "failure");
  return view.success ? 0 : 1;
}
