// An add-on whose data file holds an entry named after a Windows device
// (Objekte/NUL.sco), installed through the setup's real window: the entry is
// refused before anything is made for it, the message names it, the run
// ends with its failure, and the script keeps what came before.
#include "Driver.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

using e2e::App;
using e2e::Box;

namespace {

// Opened under HKEY_LOCAL_MACHINE in the 32-bit registry view. SetUp and TearDown must name the
// same view, or the key would outlive the test.
const wchar_t kStoreKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 904117";
const wchar_t kSetupCaption[] = L"Addon KOVARI 2 \u2013 Addon Brunox Update V1.3 - Setup";
// Relative to the game folder. It is used only to check that the folder is absent, and a wrong
// name would pass that check too, so keep it equal to the name the setup uses.
const wchar_t kUninstallFolder[] = L"Uninstall_KOVARI2 Addon Brunox V1.3 V1.3\\";

std::string Narrow(const std::wstring& S) {
  // One UTF-16 unit needs at most three bytes in UTF-8, and one byte more holds the terminator.
  // "Gerät" has 5 units, so it gets 16 bytes; the call returns 7 with the terminator, and 6
  // remain.
  std::string out(S.size() * 3 + 1, '\0');
  out.resize(WideCharToMultiByte(CP_UTF8, 0, S.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr,
                                 nullptr) - 1);
  return out;
}

std::wstring BuildPath(const wchar_t* Relative) {
  std::wstring p = L"Z:";
  // Turns slashes into backslashes behind the drive: /b/out with setup\setup.exe gives
  // Z:\b\out\setup\setup.exe. Each char is widened by itself, which presumes an ASCII build path.
  for (const char* c = ADDON_BINARY_DIR; *c; ++c) p += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  return p + L"\\" + Relative;
}

bool WriteBytes(const std::wstring& Path, const std::string& Bytes) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A short write counts as a failure too. The handle is closed either way before the result is
  // returned.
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

bool Exists(const std::wstring& Path) { return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Folder must end with a backslash, which is cut off here. The result is ignored, so a folder that
// does not exist is no error.
void RemoveFolder(const std::wstring& Folder) {
  std::wstring from = Folder.substr(0, Folder.size() - 1);
  // pFrom is a list that ends with two nulls: this one and the one that c_str adds.
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

// The data file, encrypted with this build's password, entries in this order.
void WriteDataFile(const std::wstring& Path, const std::vector<std::pair<const char*, std::string>>& Entries) {
  const std::string path = Narrow(Path);
  int error = 0;
  // ZIP_TRUNCATE drops whatever an existing file holds, so the archive has just these entries.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const auto& [name, data] : Entries) {
    // The source only points at data, and the 0 leaves its ownership here. libzip reads it in
    // zip_close, so Entries must live until then.
    const zip_int64_t index =
        zip_file_add(archive, name, zip_source_buffer(archive, data.data(), data.size(), 0), ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << name;
    ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                      ADDON_ARCHIVE_PASSWORD),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

class RefusedEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves root_ empty, which tells TearDown that there is nothing to remove.
    if (!e2e::HasDisplay()) GTEST_SKIP() << "no display";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    root_ = std::wstring(temp) + L"refused-entry-e2e\\";
    // Leftovers of an aborted run would make CreateDirectoryW fail below.
    RemoveFolder(root_);
    medium_ = root_ + L"Medium\\";
    game_ = root_ + L"KOVARI 2\\";
    // The parent comes first, since CreateDirectoryW makes just one level.
    for (const std::wstring& folder : {root_, medium_, game_}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(BuildPath(L"setup\\setup.exe").c_str(), (medium_ + L"setup.exe").c_str(), FALSE));
    // Two bytes are enough, as this test never starts the uninstaller.
    ASSERT_TRUE(WriteBytes(medium_ + L"uninstall.exe", "MZ"));
    ASSERT_TRUE(WriteBytes(medium_ + L"Lizenzvertrag.rtf", "{\\rtf1\\ansi Lizenz.\\par}"));
    ASSERT_TRUE(WriteBytes(medium_ + L"Readme.txt", "Hinweise\r\n"));
    HKEY store = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStoreKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr,
                              &store, nullptr),
              ERROR_SUCCESS);
    // Stored without the closing backslash, while the wizard's destination field is expected to
    // show the path with it.
    const std::wstring location = game_.substr(0, game_.size() - 1);
    RegSetValueExW(store, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(store);
  }

  void TearDown() override {
    // The App goes first, because setup.exe was started from inside root_, and Windows does not
    // delete the file of a running program.
    app_.reset();
    if (root_.empty()) return;
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kStoreKey, KEY_WOW64_32KEY, 0);
    RemoveFolder(root_);
  }

  // Polls the control until its text equals Value exactly; false once the time is up.
  bool WaitText(const wchar_t* Control, const std::wstring& Value, DWORD TimeoutMs = 20000) {
    return app_->WaitFor([&] { return app_->Text(Control) == Value; }, TimeoutMs);
  }

  // Each folder path ends with a backslash, so names are simply appended.
  std::wstring root_, medium_, game_;
  std::unique_ptr<App> app_;
};

TEST_F(RefusedEntry, DeviceNameEndsTheInstallationWithItsFailure) {
  // One entry before the refused one and one after it show both sides: what was done is taken
  // back, what follows is not installed. The ASSERTs in WriteDataFile leave only that function, so
  // the macro is needed to stop the test here.
  ASSERT_NO_FATAL_FAILURE(WriteDataFile(medium_ + L"Brunox-Update-V1-3.dat",
                                        {{"Liesmich.txt", "vorher"}, {"Objekte/NUL.sco", "Gerät"}, {"danach.txt", "x"}}));
  app_ = std::make_unique<App>();
  App& app = *app_;
  ASSERT_TRUE(app.Start(medium_ + L"setup.exe"));
  ASSERT_TRUE(app.WaitFor([&] { return app.Caption() == kSetupCaption; }, 20000)) << Narrow(app.Caption());
  app.Sync();
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(app.Click(L"rbAccept"));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"laStepDisplay", L"Hinweise"));
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"laStepDisplay", L"Einstellungen"));
  ASSERT_EQ(app.Text(L"LeDestination"), game_);
  ASSERT_TRUE(app.Click(L"btWeiter"));
  ASSERT_TRUE(WaitText(L"btWeiter", L"&Starten"));

  // This click starts the installation itself, hence the longer limit.
  ASSERT_TRUE(app.Click(L"btWeiter", 60000));
  const Box box = app.WaitBox(20000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box.Title, L"Fehler");
  // The archive spells the name with a slash, the message with a backslash.
  EXPECT_NE(box.Message.find(L"Objekte\\NUL.sco"), std::wstring::npos) << Narrow(box.Message);
  EXPECT_NE(box.Message.find(L"\"NUL.sco\" ist ein Gerätename von Windows"), std::wstring::npos)
      << Narrow(box.Message);
  ASSERT_TRUE(app.Answer(box, IDOK));
  ASSERT_TRUE(WaitText(L"laSetupRslt", L"Fehler während der Installation.", 60000))
      << Narrow(app.Text(L"laSetupRslt"));

  // Box is a copy held by the test, so its message can still be read after the answer.
  EXPECT_NE(box.Message.find(L"r\u00FCckg\u00E4ngig gemacht"), std::wstring::npos) << Narrow(box.Message);
  // Nothing was made for the refused entry, and the entry before it is
  // taken back with the rest of the run.
  EXPECT_FALSE(Exists(game_ + L"Liesmich.txt"));
  EXPECT_FALSE(Exists(game_ + L"Objekte"));
  EXPECT_FALSE(Exists(game_ + L"danach.txt"));
  EXPECT_FALSE(Exists(game_ + kUninstallFolder));
}

}  // namespace
