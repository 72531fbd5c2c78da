// Install through the setup's wizard, then remove through the uninstaller's
// window started the way Windows starts it, and compare the machine with its
// state before. The add-on's data file is packed from a folder tree by this
// build's pack-addon.exe, as a publisher packs it.
#include "Driver.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using e2e::App;
using e2e::Box;

namespace {

const wchar_t kStoreKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 904117";
const wchar_t kUninstallKey[] =
    L"SoftWare\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Uninstall_KOVARI2 Addon Brunox V1.3 V1.3";
const wchar_t kProductKey[] = L"SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3";
const wchar_t kPublisherKey[] = L"SOFTWARE\\Zelvar Media";
const wchar_t kUninstallFolder[] = L"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\";
const wchar_t kManual[] = L"KOVARI-Brunox_Handbuch_DE_v1-3.pdf";
const wchar_t kLink[] = L"KOVARI 2 \u2013 Addon Brunox Update V1.3 PDF Handbuch ansehen.lnk";
const wchar_t kSetupCaption[] = L"Addon KOVARI 2 \u2013 Addon Brunox Update V1.3 - Setup";

const char kPdf[] =
    "%PDF-1.1\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";

std::string Narrow(const std::wstring& S) {
  std::string out(S.size() * 3 + 1, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, S.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                                 nullptr) - 1);
  return out;
}

std::wstring DosPath(const char* Unix) {
  std::wstring p = L"Z:";
  for (const char* c = Unix; *c; ++c) p += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
  return p;
}

std::wstring BuildPath(const wchar_t* Relative) { return DosPath(ADDON_BINARY_DIR) + L"\\" + Relative; }

bool WriteBytes(const std::wstring& Path, const std::string& Bytes) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) &&
                  written == Bytes.size();
  CloseHandle(file);
  return ok;
}

std::string ReadBytes(const std::wstring& Path) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

void RemoveFolder(const std::wstring& Folder) {
  std::wstring from = Folder.back() == L'\\' ? Folder.substr(0, Folder.size() - 1) : Folder;
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

// Every file (with its content) and folder below Folder, by relative path.
using Tree = std::map<std::wstring, std::string>;
void Snapshot(const std::wstring& Folder, const std::wstring& Prefix, Tree& Out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      Out[Prefix + name + L"\\"] = "<folder>";
      Snapshot(Folder + name + L"\\", Prefix + name + L"\\", Out);
    } else {
      Out[Prefix + name] = ReadBytes(Folder + name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}
Tree Snapshot(const std::wstring& Folder) {
  Tree t;
  Snapshot(Folder, L"", t);
  return t;
}

std::vector<std::wstring> Keys(const Tree& T) {
  std::vector<std::wstring> keys;
  for (const auto& entry : T) keys.push_back(entry.first);
  return keys;
}

HKEY OpenKey32(const wchar_t* Key) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool KeyExists32(const wchar_t* Key) {
  HKEY key = OpenKey32(Key);
  if (key) RegCloseKey(key);
  return key != nullptr;
}

std::wstring ReadValue32(const wchar_t* Key, const wchar_t* Name) {
  HKEY key = OpenKey32(Key);
  if (!key) return L"<no key>";
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
  const LSTATUS status = RegQueryValueExW(key, Name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::wstring(buffer) : L"<missing>";
}

void DeleteTree32(const wchar_t* Key) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Key, KEY_WOW64_32KEY, 0);
}

// The script's lines, decoded with the ANSI code page as the setup wrote it.
std::vector<std::wstring> ScriptLines(const std::wstring& Path) {
  const std::string bytes = ReadBytes(Path);
  std::wstring text(bytes.size(), L'\0');
  text.resize(MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                                  static_cast<int>(text.size())));
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

std::wstring CommonPrograms() {
  wchar_t path[MAX_PATH] = {};
  SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_PROGRAMS, TRUE);
  return std::wstring(path) + L"\\";
}

// One file or folder of an add-on's source tree.
struct AddonItem {
  std::wstring Path;  // below the tree's root; a folder ends with "\"
  std::string Data;
};

// Writes the items as a folder tree below Folder and packs it into the data
// file at Archive with pack-addon.exe and its compiled-in password.
void PackAddon(const std::wstring& Folder, const std::vector<AddonItem>& Items, const std::wstring& Archive) {
  ASSERT_TRUE(CreateDirectoryW(Folder.c_str(), nullptr)) << Narrow(Folder);
  for (const AddonItem& item : Items) {
    const std::wstring path = Folder + item.Path;
    for (size_t slash = path.find(L'\\', Folder.size()); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
      CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    }
    if (path.back() != L'\\') ASSERT_TRUE(WriteBytes(path, item.Data)) << Narrow(path);
  }
  const std::wstring packer = BuildPath(L"tools\\pack-addon\\pack-addon.exe");
  const std::wstring command =
      L"\"" + packer + L"\" \"" + Folder.substr(0, Folder.size() - 1) + L"\" \"" + Archive + L"\"";
  ASSERT_EQ(e2e::RunProgram(command), 0) << Narrow(command);
}

// The main sample: files in the root (the manual among them), nested
// folders, an empty folder, umlauts and "ß" in names. pack-addon gives every
// folder an entry of its own, ahead of its contents.
std::vector<AddonItem> SampleAddon() {
  return {
      {L"KOVARI-Brunox_Handbuch_DE_v1-3.pdf", kPdf},
      {L"Liesmich Brunox.txt", "Das Addon für KOVARI 2.\r\n"},
      {L"Objekte\\Busse\\Anhänger\\", ""},
      {L"Objekte\\Busse\\Gelenkbus.sco", "[Bus]\r\nLänge=18\r\n"},
      {L"Straßen\\Brücke über die Aue.txt", std::string(50000, 'u')},
  };
}

// The target of a shell link, read back through the shell.
std::wstring LinkTarget(const std::wstring& Link) {
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  std::wstring target = L"<unreadable>";
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t path[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(Link.c_str(), STGM_READ)) &&
          SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) {
        target = path;
      }
      file->Release();
    }
    link->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return target;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::HasDisplay()) GTEST_SKIP() << "no display";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"roundtrip-e2e\\";
    RemoveFolder(root_);
    medium_ = root_ + L"Medium Brunox\\";
    game_ = root_ + L"Spiele\\KOVARI 2\\";
    ASSERT_TRUE(CreateDirectoryW(root_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(medium_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((root_ + L"Spiele\\").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(game_.c_str(), nullptr));
    // The game's own files, one of them in a folder that the add-on uses too.
    ASSERT_TRUE(CreateDirectoryW((game_ + L"Objekte\\").c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(game_ + L"KOVARI2.exe", "MZ game"));
    ASSERT_TRUE(WriteBytes(game_ + L"Objekte\\Haltestelle.sco", "[Haltestelle]\r\n"));

    for (const wchar_t* program : {L"setup", L"uninstall"}) {
      const std::wstring built = BuildPath((std::wstring(program) + L"\\" + program + L".exe").c_str());
      ASSERT_TRUE(CopyFileW(built.c_str(), (medium_ + program + L".exe").c_str(), FALSE)) << Narrow(built);
    }
    ASSERT_TRUE(WriteBytes(medium_ + L"Lizenzvertrag.rtf", "{\\rtf1\\ansi Lizenz f\\'fcr das Addon.\\par}"));
    ASSERT_TRUE(WriteBytes(medium_ + L"Readme.txt", "\xEF\xBB\xBFHinweise zum Addon\r\n"));

    CleanRegistry();
    HKEY store = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStoreKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &store, nullptr),
              ERROR_SUCCESS);
    const std::wstring location = game_.substr(0, game_.size() - 1);
    RegSetValueExW(store, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(store);
    group_ = CommonPrograms() + L"Zelvar Media\\KOVARI2 Addon Brunox V1.3\\";
    RemoveFolder(CommonPrograms() + L"Zelvar Media\\");
  }

  void TearDown() override {
    app_.reset();
    if (root_.empty()) return;
    CleanRegistry();
    DeleteTree32(kStoreKey);
    RemoveFolder(CommonPrograms() + L"Zelvar Media\\");
    RemoveFolder(root_);
  }

  static void CleanRegistry() {
    DeleteTree32(kUninstallKey);
    DeleteTree32(kPublisherKey);
  }

  App& StartProgram(const std::wstring& Path) {
    app_ = std::make_unique<App>();
    EXPECT_TRUE(app_->Start(Path)) << Narrow(Path);
    EXPECT_NE(app_->MainWindow(), nullptr);
    return *app_;
  }

  bool WaitText(const wchar_t* Control, const std::wstring& Value, DWORD TimeoutMs = 20000) {
    return app_->WaitFor([&] { return app_->Text(Control) == Value; }, TimeoutMs);
  }

  // Setup from its welcome page to the progress page.
  void WalkToProgressPage() {
    App& app = StartProgram(medium_ + L"setup.exe");
    ASSERT_TRUE(app.WaitFor([&] { return app.Caption() == kSetupCaption; }, 20000)) << Narrow(app.Caption());
    app.Sync();
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(app.Click(L"rbAccept"));
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"laStepDisplay", L"Hinweise"));
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"laStepDisplay", L"Einstellungen"));
    EXPECT_EQ(app.Text(L"LeDestination"), game_);
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"btWeiter", L"&Starten"));
  }

  std::wstring root_, medium_, game_, group_;
  std::unique_ptr<App> app_;
};

TEST_F(RoundTrip, InstallThroughTheWizardAndRemoveThroughTheUninstaller) {
  ASSERT_NO_FATAL_FAILURE(
      PackAddon(root_ + L"Addon-Quelle Brücke\\", SampleAddon(), medium_ + L"Brunox-Update-V1-3.dat"));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  ASSERT_FALSE(KeyExists32(kUninstallKey));
  ASSERT_FALSE(KeyExists32(kPublisherKey));

  // Install.
  WalkToProgressPage();
  App& setup = *app_;
  ASSERT_TRUE(setup.Click(L"btWeiter", 60000));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Installation erfolgreich fertig gestellt.", 60000))
      << Narrow(setup.Text(L"laSetupRslt"));
  EXPECT_EQ(setup.Text(L"btWeiter"), L"&Schließen");
  EXPECT_FALSE(setup.Enabled(L"btAbbrechen"));
  ASSERT_TRUE(setup.Click(L"btWeiter"));
  ASSERT_TRUE(setup.WaitExit(20000));

  // What the installation put down.
  const std::wstring uninstallFolder = game_ + kUninstallFolder;
  EXPECT_EQ(ReadBytes(game_ + L"Objekte\\Busse\\Gelenkbus.sco"), "[Bus]\r\nLänge=18\r\n");
  EXPECT_NE(GetFileAttributesW((game_ + L"Objekte\\Busse\\Anhänger\\").c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u)
      << "the empty folder is installed";
  EXPECT_EQ(ReadBytes(game_ + L"Straßen\\Brücke über die Aue.txt"), std::string(50000, 'u'));
  EXPECT_EQ(ReadBytes(game_ + L"Liesmich Brunox.txt"), "Das Addon für KOVARI 2.\r\n");
  EXPECT_EQ(ReadBytes(game_ + kManual), kPdf);
  EXPECT_EQ(ReadBytes(uninstallFolder + L"uninstall.exe"), ReadBytes(medium_ + L"uninstall.exe"));
  EXPECT_EQ(LinkTarget(group_ + kLink), game_ + kManual);

  const std::vector<std::wstring> script = ScriptLines(uninstallFolder + L"uninstall.dat");
  ASSERT_GE(script.size(), 3u);
  EXPECT_EQ(script[0].rfind(L"Program=KOVARI 2 \u2013 Addon Brunox [Version=1.3.0.0,  Windows=", 0), 0u)
      << Narrow(script[0]);
  EXPECT_EQ(script[0].back(), L']');
  const std::wstring key = L"\\" + std::wstring(kUninstallKey) + L"\\";
  const std::wstring programs = CommonPrograms();
  const std::vector<std::wstring> expected = {
      script[0],
      L"Quelle=" + medium_ + L"setup.exe",
      L"Destination=" + uninstallFolder,
      L"rmDir;" + uninstallFolder,
      L"Delete;" + game_ + kManual,
      L"Delete;" + game_ + L"Liesmich Brunox.txt",
      L"Delete;" + game_ + L"Objekte\\",
      L"rmDir;" + game_ + L"Objekte\\Busse\\",
      L"Delete;" + game_ + L"Objekte\\Busse\\",
      L"rmDir;" + game_ + L"Objekte\\Busse\\Anhänger\\",
      L"Delete;" + game_ + L"Objekte\\Busse\\Anhänger\\",
      L"Delete;" + game_ + L"Objekte\\Busse\\Gelenkbus.sco",
      L"rmDir;" + game_ + L"Straßen\\",
      L"Delete;" + game_ + L"Straßen\\",
      L"Delete;" + game_ + L"Straßen\\Brücke über die Aue.txt",
      L"RenDel;" + uninstallFolder + L"uninstall.exe",
      L"DelRegValue;" + key + L"DisplayName",
      L"DelRegValue;" + key + L"UninstallString",
      L"DelRegValue;" + key + L"Publisher",
      L"DelRegKey;" + key,
      L"rmDir;" + programs + L"Zelvar Media\\",
      L"rmDir;" + group_,
      L"Delete;" + group_ + kLink,
      L"DelRegValue;\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\\\InstallPath",
      L"DelRegKey;\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\\\",
      L"DelRegKey;\\SOFTWARE\\Zelvar Media\\KOVARI2 Addon Brunox V1.3\\",
  };
  EXPECT_EQ(script, expected);

  EXPECT_EQ(ReadValue32(kUninstallKey, L"DisplayName"), L"KOVARI 2 \u2013 Addon Brunox");
  const std::wstring uninstallString = ReadValue32(kUninstallKey, L"UninstallString");
  EXPECT_EQ(uninstallString, L"\"" + uninstallFolder + L"uninstall.exe\"");
  EXPECT_EQ(ReadValue32(kUninstallKey, L"Publisher"), L"Copyright \u00A9 2026 Zelvar Media GmbH");
  EXPECT_EQ(ReadValue32(kProductKey, L"InstallPath"), game_);

  // Remove, starting the program that the uninstall entry names.
  ASSERT_GE(uninstallString.size(), 2u);
  App& uninstall = StartProgram(uninstallString.substr(1, uninstallString.size() - 2));
  ASSERT_TRUE(uninstall.WaitFor([&] { return uninstall.Caption().rfind(L"Uninstaller - Addon \r\n\"", 0) == 0; }));
  const std::wstring productCaption = script[0].substr(std::wstring(L"Program=").size());
  EXPECT_EQ(uninstall.Caption(), L"Uninstaller - Addon \r\n\"" + productCaption + L"\"");
  EXPECT_EQ(uninstall.Text(L"StaticText2"), L"Deinstallieren vom Addon \r\n\"" + productCaption + L"\"");
  EXPECT_EQ(uninstall.Text(L"Label2"), L"Willkommen");
  EXPECT_FALSE(uninstall.Enabled(L"btBack"));
  EXPECT_TRUE(uninstall.Visible(L"StaticText2"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"Label2", L"Fortschritt"));
  EXPECT_EQ(uninstall.Text(L"btWeiter"), L"&Fertigstellen");
  EXPECT_TRUE(uninstall.Enabled(L"btBack"));
  // Back to the welcome page and on again: still no run.
  ASSERT_TRUE(uninstall.Click(L"btBack"));
  ASSERT_TRUE(WaitText(L"Label2", L"Willkommen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  EXPECT_NE(ReadBytes(game_ + kManual), "<missing>");

  ASSERT_TRUE(uninstall.Click(L"btWeiter", 60000));
  ASSERT_TRUE(WaitText(L"laStep3", L"Deinstallation von \"KOVARI 2 \u2013 Addon Brunox Update V1.3\" erfolgreich", 60000))
      << Narrow(uninstall.Text(L"laStep3"));
  EXPECT_EQ(uninstall.Text(L"btWeiter"), L"&Schließen");
  EXPECT_FALSE(uninstall.Enabled(L"btAbbrechen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(uninstall.WaitExit(20000));

  // The machine as before. The script stays in the uninstall folder (no
  // record names it), and so may the renamed uninstaller, which cannot
  // delete its own running program file.
  Tree gameAfter = Snapshot(game_);
  for (const wchar_t* leftOver : {L"", L"uninstall.dat", L"uninstall.exe.ren", L"uninstall.exe"}) {
    const std::wstring path = std::wstring(kUninstallFolder) + leftOver;
    if (*leftOver == 0 || std::wstring(leftOver) == L"uninstall.dat") {
      EXPECT_EQ(gameAfter.count(path), 1u) << Narrow(path);
    }
    if (std::wstring(leftOver) == L"uninstall.exe") {
      EXPECT_EQ(gameAfter.count(path), 0u) << "the uninstaller was renamed away";
    }
    gameAfter.erase(path);
  }
  EXPECT_EQ(Keys(gameAfter), Keys(gameBefore));
  EXPECT_EQ(gameAfter, gameBefore);
  EXPECT_EQ(Keys(Snapshot(CommonPrograms())), Keys(programsBefore));
  EXPECT_FALSE(KeyExists32(kUninstallKey));
  EXPECT_FALSE(KeyExists32(kProductKey));
  // The publisher's key above the product key is created on the way and
  // recorded by no one: it stays, empty.
  HKEY publisher = OpenKey32(kPublisherKey);
  ASSERT_NE(publisher, nullptr);
  DWORD subKeys = 1, values = 1;
  RegQueryInfoKeyW(publisher, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(publisher);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 0u);
}

TEST_F(RoundTrip, CancelDuringTheEntriesTakesTheRunBack) {
  // Enough entries that the run is still busy when the cancel arrives.
  constexpr int kParts = 300;
  std::vector<AddonItem> items;
  for (int i = 0; i < kParts; ++i) {
    wchar_t name[40];
    std::swprintf(name, 40, L"Teile\\Teil%03d.bin", i);
    items.push_back({name, std::string(20000, static_cast<char>('a' + i % 26))});
  }
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Teile-Quelle\\", items, medium_ + L"Brunox-Update-V1-3.dat"));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  WalkToProgressPage();
  App& setup = *app_;

  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  HWND progress = setup.Find(L"pgFortschritt");
  ASSERT_TRUE(setup.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 2; }, 30000));
  PostMessageW(setup.Find(L"btAbbrechen"), BM_CLICK, 0, 0);
  const Box question = setup.WaitBox(20000);
  ASSERT_TRUE(question);
  EXPECT_EQ(question.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
  ASSERT_TRUE(setup.Answer(question, IDYES));

  // The run stops after the entry in progress, takes back what it did and
  // says so; the program ends once the box is answered.
  const Box undone = setup.WaitBox(60000);
  ASSERT_TRUE(undone);
  EXPECT_EQ(undone.Message, L"Die Installation wurde abgebrochen.\n\nAlle \u00C4nderungen der Installation wurden "
                            L"r\u00FCckg\u00E4ngig gemacht.");
  EXPECT_EQ(setup.Text(L"laSetupRslt"), L"Fehler w\u00E4hrend der Installation.");
  ASSERT_TRUE(setup.Answer(undone, IDOK));
  ASSERT_TRUE(setup.WaitExit(60000)) << "the program ends once the run has returned";

  EXPECT_EQ(Keys(Snapshot(game_)), Keys(gameBefore));
  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists32(kUninstallKey));
  EXPECT_FALSE(KeyExists32(kProductKey));
}

TEST_F(RoundTrip, UninstallerWithoutScriptAsksBeforeDoingAnything) {
  const std::wstring folder = root_ + L"Nur Uninstaller\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));

  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Ja" : "Nein");
    App& app = StartProgram(folder + L"uninstall.exe");
    ASSERT_TRUE(app.WaitFor([&] { return !app.Caption().empty(); }));
    // No script: the product's own title names the add-on.
    EXPECT_EQ(app.Caption(), L"Uninstaller - Addon \r\n\"KOVARI 2 \u2013 Addon Brunox Update V1.3\"");
    ASSERT_TRUE(app.Click(L"btWeiter"));
    ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
    PostMessageW(app.Find(L"btWeiter"), BM_CLICK, 0, 0);
    const Box question = app.WaitBox(20000);
    ASSERT_TRUE(question);
    EXPECT_EQ(question.Message, L"Uninstall-Script Datei nicht vorhanden!\n\rUninstall fortsetzen?");
    ASSERT_TRUE(app.Answer(question, answer));
    if (answer == IDNO) {
      EXPECT_TRUE(app.WaitExit(20000));
    } else {
      ASSERT_TRUE(WaitText(L"laStep3", L"Deinstallation von \"KOVARI 2 \u2013 Addon Brunox Update V1.3\" erfolgreich"));
      EXPECT_EQ(app.Text(L"btWeiter"), L"&Schließen");
      ASSERT_TRUE(app.Click(L"btWeiter"));
      EXPECT_TRUE(app.WaitExit(20000));
    }
  }
}

}  // namespace

namespace {

TEST_F(RoundTrip, UninstallerNamesTheAddonFromTheScriptsFirstLine) {
  struct Case {
    const char* FirstLines;       // the script file's bytes (code page 1252)
    const wchar_t* Caption;       // between the quotes of the window caption
    const wchar_t* WelcomeName;   // between the quotes on the welcome page
  };
  const Case cases[] = {
      // Everything after the first "=", a second "=" included.
      {"Program=Addon Brunox [Version=1.3]\r\n", L"Addon Brunox [Version=1.3]", L"Addon Brunox [Version=1.3]"},
      // No "=": the whole line.
      {"Addon ohne Kopf\r\nDelete;C:\\nichts\r\n", L"Addon ohne Kopf", L"Addon ohne Kopf"},
      // Only the first ampersand is doubled for the welcome page.
      {"Program=Bus & Bahn && Tram\r\n", L"Bus & Bahn && Tram", L"Bus && Bahn && Tram"},
      // An empty script names the product itself.
      {"", L"KOVARI 2 \u2013 Addon Brunox Update V1.3", L"KOVARI 2 \u2013 Addon Brunox Update V1.3"},
  };
  const std::wstring folder = root_ + L"Uninstaller mit Skript\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.FirstLines);
    ASSERT_TRUE(WriteBytes(folder + L"uninstall.dat", c.FirstLines));
    App& app = StartProgram(folder + L"uninstall.exe");
    ASSERT_TRUE(app.WaitFor([&] { return !app.Caption().empty(); }));
    EXPECT_EQ(app.Caption(), L"Uninstaller - Addon \r\n\"" + std::wstring(c.Caption) + L"\"");
    EXPECT_EQ(app.Text(L"StaticText2"), L"Deinstallieren vom Addon \r\n\"" + std::wstring(c.WelcomeName) + L"\"");
    // Back does nothing on the welcome page; nothing was replayed.
    EXPECT_FALSE(app.Click(L"btBack"));
    EXPECT_EQ(app.Text(L"Label2"), L"Willkommen");
    ASSERT_TRUE(app.Click(L"btAbbrechen"));
    EXPECT_TRUE(app.WaitExit(20000));
    EXPECT_EQ(ReadBytes(folder + L"uninstall.dat"), c.FirstLines);
  }
}

}  // namespace

namespace {

TEST_F(RoundTrip, UninstallerKeepsTheProgressPageWhileTheReplayRuns) {
  const std::wstring folder = root_ + L"Langes Skript\\";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((medium_ + L"uninstall.exe").c_str(), (folder + L"uninstall.exe").c_str(), FALSE));
  // Many records of files that are not there: a replay that takes a while.
  std::string script = "Program=Langes Addon\r\n";
  for (int i = 0; i < 20000; ++i) script += "Delete;C:\\gibt es nicht\\Datei" + std::to_string(i) + ".txt\r\n";
  ASSERT_TRUE(WriteBytes(folder + L"uninstall.dat", script));

  App& app = StartProgram(folder + L"uninstall.exe");
  ASSERT_TRUE(app.WaitFor([&] { return !app.Text(L"StaticText2").empty(); }));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  PostMessageW(app.Find(L"btWeiter"), BM_CLICK, 0, 0);
  HWND progress = app.Find(L"pgFortschritt");
  ASSERT_TRUE(app.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 1; }, 30000));
  const bool stillRunning = app.Text(L"laStep3").empty();
  if (stillRunning) {
    // Neither a way back nor a second start while the records are replayed.
    EXPECT_FALSE(IsWindowEnabled(app.Find(L"btBack")));
    EXPECT_FALSE(IsWindowEnabled(app.Find(L"btWeiter")));
    PostMessageW(app.Find(L"btBack"), BM_CLICK, 0, 0);
    PostMessageW(app.Find(L"btWeiter"), BM_CLICK, 0, 0);
  }
  ASSERT_TRUE(WaitText(L"laStep3", L"Deinstallation von \"KOVARI 2 \u2013 Addon Brunox Update V1.3\" erfolgreich", 60000));
  EXPECT_TRUE(stillRunning) << "the replay ended before the clicks could be tried";
  EXPECT_EQ(app.Text(L"Label2"), L"Fortschritt");
  EXPECT_TRUE(app.Visible(L"laStep3"));
  EXPECT_EQ(app.Text(L"btWeiter"), L"&Schließen");
  EXPECT_TRUE(app.Enabled(L"btBack"));
  // Back after the run does nothing.
  ASSERT_TRUE(app.Click(L"btBack"));
  EXPECT_EQ(app.Text(L"Label2"), L"Fortschritt");
  ASSERT_TRUE(app.Click(L"btWeiter"));
  EXPECT_TRUE(app.WaitExit(20000));
}

}  // namespace

// ---------------------------------------------------------------------------
// Nothing lost: the user's files survive every way a run can end.

namespace {

// A file of the game that the add-on replaces, and many parts, so that a run
// is still busy when the test steps in.
std::vector<AddonItem> AddonOverGameFile(int Parts) {
  std::vector<AddonItem> items = {{L"Objekte\\Haltestelle.sco", "[Haltestelle]\r\nvom Addon\r\n"},
                                  {L"KOVARI-Brunox_Handbuch_DE_v1-3.pdf", kPdf}};
  for (int i = 0; i < Parts; ++i) {
    wchar_t name[40];
    std::swprintf(name, 40, L"Teile\\Teil%03d.bin", i);
    items.push_back({name, std::string(20000, static_cast<char>('a' + i % 26))});
  }
  return items;
}

const wchar_t kUndoneNote[] = L"\n\nAlle \u00C4nderungen der Installation wurden r\u00FCckg\u00E4ngig gemacht.";

}  // namespace

TEST_F(RoundTrip, OverwrittenGameFileSurvivesTwoInstallationsAndComesBackOnUninstall) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(3), medium_ + L"Brunox-Update-V1-3.dat"));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    WalkToProgressPage();
    App& setup = *app_;
    ASSERT_TRUE(setup.Click(L"btWeiter", 60000));
    ASSERT_TRUE(WaitText(L"laSetupRslt", L"Installation erfolgreich fertig gestellt.", 60000));
    ASSERT_TRUE(setup.Click(L"btWeiter"));
    ASSERT_TRUE(setup.WaitExit(20000));
    EXPECT_EQ(ReadBytes(game_ + L"Objekte\\Haltestelle.sco"), "[Haltestelle]\r\nvom Addon\r\n");
    // The game's own file waits in the uninstall folder; the second run does
    // not save the add-on's copy over it.
    EXPECT_EQ(ReadBytes(game_ + kUninstallFolder + L"Objekte\\Haltestelle.sco"), "[Haltestelle]\r\n");
  }

  const std::wstring uninstallString = ReadValue32(kUninstallKey, L"UninstallString");
  ASSERT_GE(uninstallString.size(), 2u);
  App& uninstall = StartProgram(uninstallString.substr(1, uninstallString.size() - 2));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Fertigstellen"));
  ASSERT_TRUE(uninstall.Click(L"btWeiter", 60000));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Schließen", 60000));
  ASSERT_TRUE(uninstall.Click(L"btWeiter"));
  ASSERT_TRUE(uninstall.WaitExit(20000));

  // The game as before, apart from the uninstall folder that still holds
  // the script beside the uninstaller's renamed program file.
  Tree gameAfter = Snapshot(game_);
  for (auto it = gameAfter.begin(); it != gameAfter.end();) {
    it = it->first.rfind(kUninstallFolder, 0) == 0 ? gameAfter.erase(it) : std::next(it);
  }
  EXPECT_EQ(gameAfter, gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists32(kUninstallKey));
  EXPECT_FALSE(KeyExists32(kProductKey));
}

TEST_F(RoundTrip, FailureEndingTakesTheRunBackAndClosesWithoutAQuestion) {
  // A damaged entry after the first few: bytes flipped inside its data
  // (random bytes, so they are stored as they are and the flip lands in them).
  std::vector<AddonItem> items = AddonOverGameFile(4);
  std::string noise(50000, '\0');
  unsigned seed = 12345;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  items.push_back({L"Teile\\Zufall.bin", noise});
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", items, medium_ + L"Brunox-Update-V1-3.dat"));
  {
    std::string bytes = ReadBytes(medium_ + L"Brunox-Update-V1-3.dat");
    const size_t first = bytes.find("Teile/Zufall.bin");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(first, bytes.rfind("Teile/Zufall.bin")) << "the local header comes before the directory";
    for (size_t i = first + 20000; i < first + 20008; ++i) bytes[i] ^= 0x5A;
    ASSERT_TRUE(WriteBytes(medium_ + L"Brunox-Update-V1-3.dat", bytes));
  }
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  WalkToProgressPage();
  App& setup = *app_;

  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  const Box failure = setup.WaitBox(60000);
  ASSERT_TRUE(failure);
  const std::wstring message = failure.Message;
  ASSERT_GT(message.size(), std::wstring(kUndoneNote).size());
  EXPECT_EQ(message.substr(message.size() - std::wstring(kUndoneNote).size()), kUndoneNote) << Narrow(message);
  EXPECT_EQ(message.find(L"Alle"), message.find(kUndoneNote) + 2) << "the reason comes first";
  ASSERT_TRUE(setup.Answer(failure, IDOK));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Fehler w\u00E4hrend der Installation."));
  EXPECT_EQ(setup.Text(L"btWeiter"), L"&Starten");
  EXPECT_TRUE(setup.Enabled(L"btWeiter"));

  // After the failure the forward button closes at once, without asking.
  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  ASSERT_TRUE(setup.WaitExit(20000));
  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists32(kUninstallKey));
  EXPECT_FALSE(KeyExists32(kProductKey));
}

TEST_F(RoundTrip, NoToTheCancelQuestionAndATitleBarCloseLetTheRunFinish) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(300), medium_ + L"Brunox-Update-V1-3.dat"));
  WalkToProgressPage();
  App& setup = *app_;
  HWND progress = setup.Find(L"pgFortschritt");

  PostMessageW(setup.Find(L"btWeiter"), BM_CLICK, 0, 0);
  ASSERT_TRUE(setup.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 2; }, 30000));
  PostMessageW(setup.Find(L"btAbbrechen"), BM_CLICK, 0, 0);
  Box question = setup.WaitBox(20000);
  ASSERT_TRUE(question);
  ASSERT_TRUE(setup.Answer(question, IDNO));
  const LRESULT afterNo = SendMessageW(progress, PBM_GETPOS, 0, 0);
  ASSERT_TRUE(setup.WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) > afterNo; }, 30000))
      << "the run goes on after \"&Nein\"";

  // The title bar's close button: the question again; "&Ja" ends the
  // program once the run has gone to its end.
  setup.CloseWindow();
  question = setup.WaitBox(20000);
  ASSERT_TRUE(question);
  EXPECT_EQ(question.Message, L"Sind Sie sicher dass Sie das Setup abbrechen wollen ?");
  ASSERT_TRUE(setup.Answer(question, IDYES));
  ASSERT_TRUE(setup.WaitExit(120000));
  EXPECT_EQ(setup.CurrentBox().Wnd, nullptr);
  EXPECT_EQ(ReadBytes(game_ + L"Teile\\Teil299.bin").size(), 20000u);
  EXPECT_NE(ReadBytes(game_ + kUninstallFolder + L"uninstall.dat"), "<missing>");
  EXPECT_EQ(ReadValue32(kProductKey, L"InstallPath"), game_);
}

TEST_F(RoundTrip, KilledSetupIsTakenBackAtItsNextStart) {
  ASSERT_NO_FATAL_FAILURE(PackAddon(root_ + L"Quelle\\", AddonOverGameFile(300), medium_ + L"Brunox-Update-V1-3.dat"));
  const Tree gameBefore = Snapshot(game_);
  const Tree programsBefore = Snapshot(CommonPrograms());
  WalkToProgressPage();
  HWND progress = app_->Find(L"pgFortschritt");
  PostMessageW(app_->Find(L"btWeiter"), BM_CLICK, 0, 0);
  ASSERT_TRUE(app_->WaitFor([&] { return SendMessageW(progress, PBM_GETPOS, 0, 0) >= 5; }, 30000));
  app_.reset();  // the task manager ends the process in the middle of the entries
  ASSERT_EQ(ReadBytes(game_ + L"Objekte\\Haltestelle.sco"), "[Haltestelle]\r\nvom Addon\r\n");
  ASSERT_NE(ReadBytes(game_ + L"Teile\\Teil000.bin"), "<missing>");

  // The next start takes the run back before its welcome page and says so.
  app_ = std::make_unique<App>();
  ASSERT_TRUE(app_->Start(medium_ + L"setup.exe"));
  const Box told = app_->WaitBox(30000);
  ASSERT_TRUE(told);
  EXPECT_EQ(told.Message, L"Eine unterbrochene Installation von \"KOVARI 2 \u2013 Addon Brunox Update V1.3\" wurde "
                          L"gefunden und r\u00FCckg\u00E4ngig gemacht.");
  EXPECT_EQ(told.Buttons.size(), 1u);
  EXPECT_EQ(Snapshot(game_), gameBefore) << "taken back before the wizard begins";
  ASSERT_TRUE(app_->Answer(told, IDOK));
  ASSERT_TRUE(WaitText(L"laStepDisplay", L"Willkommen"));
  app_->CloseWindow();
  const Box question = app_->WaitBox();
  ASSERT_TRUE(question);
  ASSERT_TRUE(app_->Answer(question, IDYES));
  ASSERT_TRUE(app_->WaitExit(20000));

  EXPECT_EQ(Snapshot(game_), gameBefore);
  EXPECT_EQ(Snapshot(CommonPrograms()), programsBefore);
  EXPECT_FALSE(KeyExists32(kUninstallKey));
  EXPECT_FALSE(KeyExists32(kProductKey));
}
