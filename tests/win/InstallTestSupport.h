// Helpers of the installation-run tests: a small add-on archive written with
// libzip at run time, a progress page that records what the run shows, the
// job with this build's product values, and readers for what the run left in
// the registry and the file system.
#pragma once

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <zip.h>

#include <functional>
#include <string>
#include <vector>

#include "MyRegistryIO.h"
#include "SystemTestSupport.h"
#include "Text.h"
#include "UninstallScript.h"
#include "WinHandle.h"
#include "ZipArchive.h"
#include "uSetupInstall.h"

namespace installtest {

using setup::TInstallJob;
using setup::TInstallView;

// The build's archive password (a build setting).
inline const Text kPassword = TextFromUtf8(ADDON_ARCHIVE_PASSWORD);

inline const Text kProductRegistryKey = u"\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\\\";
inline const Text kUninstallFolderName = u"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\";
inline const Text kUninstallKey =
    u"\\SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\";
inline const Text kManual = u"KOVARI-Brunox_Handbuch_DE_v1-3.pdf";
inline const Text kDataFile = u"Brunox-Update-V1-3.dat";
inline const Text kLinkName = u"KOVARI 2 – Addon Brunox Update V1.3 PDF Handbuch ansehen.lnk";

// One entry of a test archive. A name ending in "/" is a folder entry.
struct Entry {
  std::string Name;  // UTF-8, "/" separators
  std::string Data;
  std::string Password;  // empty: the build's password
  bool Plain = false;    // stored without encryption
};

// Writes the archive with traditional PKWARE encryption, entries in the
// given order. Returns false when libzip refused.
inline bool WriteArchive(const Text& Path, const std::vector<Entry>& Entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* file = zip_source_win32w_create(W(Path), 0, -1, &error);
  if (!file) return false;
  zip_t* archive = zip_open_from_source(file, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) {
    zip_source_free(file);
    return false;
  }
  bool ok = true;
  for (const Entry& entry : Entries) {
    const bool folder = !entry.Name.empty() && entry.Name.back() == '/';
    zip_int64_t index;
    if (folder) {
      index = zip_dir_add(archive, entry.Name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      zip_source_t* data = zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
      index = data ? zip_file_add(archive, entry.Name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
      if (index < 0 && data) zip_source_free(data);
      if (index >= 0 && !entry.Plain) {
        const std::string password = entry.Password.empty() ? std::string(ADDON_ARCHIVE_PASSWORD) : entry.Password;
        ok = ok && zip_file_set_encryption(archive, index, ZIP_EM_TRAD_PKWARE, password.c_str()) == 0;
      }
    }
    ok = ok && index >= 0;
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    return false;
  }
  return ok;
}

inline std::string ReadFileBytes(const Text& Path) {
  UniqueHandle file(CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

inline bool FolderExists(const Text& Path) {
  const DWORD attributes = GetFileAttributesW(W(Path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A REG_SZ value in the 32-bit view of HKEY_LOCAL_MACHINE, read directly
// with the system call; "<missing>" when key or value are absent.
inline Text ReadLocalMachine32(const Text& KeyPath, const Text& Name) {
  Text key = KeyPath;
  if (!key.empty() && key.front() == u'\\') key.erase(0, 1);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_READ | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS)
    return u"<missing>";
  wchar_t buffer[2048] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(handle, W(Name), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS && type == REG_SZ ? FromW(buffer) : Text(u"<missing>");
}

inline bool LocalMachine32KeyExists(const Text& KeyPath) {
  Text key = KeyPath;
  if (!key.empty() && key.front() == u'\\') key.erase(0, 1);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(key), 0, KEY_READ | KEY_WOW64_32KEY, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Removes what a run may have left in the registry.
inline void RemoveProductKeys() {
  DeleteRegKey(kUninstallKey, false);
  DeleteRegKey(u"\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\", false);
  DeleteRegKey(u"\\SOFTWARE\\Zelvar Media\\", true);
}

// Target of a saved shell link, or empty text.
inline Text ShortcutTarget(const Text& LinkPath) {
  ComScope com(COINIT_APARTMENTTHREADED);
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())))
    return Text();
  ComPtr<IPersistFile> file = link.As<IPersistFile>(IID_IPersistFile);
  if (!file || FAILED(file->Load(W(LinkPath), STGM_READ))) return Text();
  wchar_t target[MAX_PATH] = {};
  if (FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))) return Text();
  return FromW(target);
}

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
};

// A game folder, the setup's folder with its data file and uninstaller,
// and a start-menu group folder, all below one temporary folder.
struct Sandbox {
  TempFolder Root{u"addon-install-"};
  Text Game = Root.Path() + u"Spiel KOVARI 2\\";
  Text Setup = Root.Path() + u"Medium\\";
  Text Programs = Root.Path() + u"Programme\\";
  Text Group = Programs + u"Zelvar Media\\KOVARI2 Addon Brunox V1.3\\";

  Sandbox() {
    CreateDirectoryW(W(Game), nullptr);
    CreateDirectoryW(W(Setup), nullptr);
    CreateDirectoryW(W(Programs), nullptr);
    WriteFileBytes(Setup + u"uninstall.exe", "MZ uninstaller of this test");
    RemoveProductKeys();
  }
  ~Sandbox() { RemoveProductKeys(); }

  Text UninstallFolder() const { return Game + kUninstallFolderName; }
  Text ScriptPath() const { return UninstallFolder() + u"uninstall.dat"; }
  Text DataFile() const { return Setup + kDataFile; }

  TInstallJob Job() const {
    TInstallJob job;
    job.Destination = Game;
    job.SourceFolder = Setup.substr(0, Setup.size() - 1);  // as the folder dialog gives it
    job.SetupProgramPath = Setup + u"setup.exe";
    job.SetupFolder = Setup;
    job.StartMenuGroupFolder = Group;
    job.DataFileName = kDataFile;
    job.UninstallFolderName = kUninstallFolderName;
    job.ArchivePassword = kPassword;
    job.ProductTitle = u"KOVARI 2 – Addon Brunox";
    job.ProductFullTitle = u"KOVARI 2 – Addon Brunox Update V1.3";
    job.ProductRegistryKey = kProductRegistryKey;
    job.PublisherText = u"© 2026 Zelvar Media GmbH";
    job.ManualSubfolder = Text();
    job.ManualFileName = kManual;
    return job;
  }
};

}  // namespace installtest
