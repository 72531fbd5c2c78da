// The archive layer against the Windows file system: wide-character paths
// and files that another program holds open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "system/WinHandle.h"
#include "archive/ZipArchive.h"
#include "text/Text.win.h"

namespace {

// Turns the data folder and the archive's name into a Windows path: "/data" and "aes.zip" become
// "Z:\data\zip\aes.zip". When ADDON_TEST_DATA is not set the path starts with "\zip\".
Text FixtureArchive(const char* name) {
  const char* data = std::getenv("ADDON_TEST_DATA");
  std::string dir = data ? data : "";
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;  // a Unix path, reached through drive Z:
  Text path = TextFromUtf8(dir + "/zip/" + name);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

// Takes up to 63 bytes of the file as they stand; nothing is trimmed, so a line break at the end
// would become part of the password. A file that cannot be opened gives an empty text.
Text Password() {
  const char* data = std::getenv("ADDON_TEST_DATA");
  std::string dir = data ? data : "";
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
  std::string file = dir + "/zip/password.txt";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  char buffer[64] = {};
  DWORD read = 0;
  if (h != INVALID_HANDLE_VALUE) {
    ReadFile(h, buffer, sizeof(buffer) - 1, &read, nullptr);
    CloseHandle(h);
  }
  return TextFromUtf8(std::string(buffer, read));
}

// A fresh folder under the user's temp folder, with umlauts and a Czech
// letter in its name; removed with its contents afterwards.
class WideTempFolder {
 public:
  WideTempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The tick count keeps the names of separate runs apart. The backslash at the end is part of
    // the path, so names can be appended to it directly.
    path_ = FromW(temp) + u"Zäune Přerov " + UIntToText(GetTickCount64()) + u"\\";
    CreateDirectoryW(W(path_), nullptr);
  }
  ~WideTempFolder() { Remove(path_); }
  const Text& Path() const { return path_; }

 private:
  // Empties the folder depth first, since RemoveDirectoryW only removes an empty one. The path
  // must end with a backslash, because the search pattern and the names are simply appended.
  static void Remove(const Text& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(W(folder + u"*"), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        Text name = FromW(found.cFileName);
        // Without this the recursion would enter the folder itself again and climb into its
        // parent.
        if (name == u"." || name == u"..") continue;
        Text full = folder + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(full + u"\\");
        } else {
          // DeleteFileW refuses a read-only file, so the attributes are reset first.
          SetFileAttributesW(W(full), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(W(full));
        }
      } while (FindNextFileW(search, &found));
      // An open search keeps the folder in use, so it is closed before the folder is removed.
      FindClose(search);
    }
    RemoveDirectoryW(W(folder));
  }
  Text path_;
};

std::string ReadFileBytes(const Text& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  // A text rather than an empty string, so that a missing file and an empty one look different in
  // a failed comparison.
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string content;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(h, buffer, sizeof(buffer), &read, nullptr) && read > 0) content.append(buffer, read);
  CloseHandle(h);
  return content;
}

void WriteFileBytes(const Text& path, const std::string& content) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // ASSERT leaves only this helper, not the test that called it; it also requires the helper to
  // return void.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(h);
}

// Counts the files directly in the folder; subfolders and what they hold are left out.
int CountFiles(const Text& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(W(folder + u"*"), &found);
  int count = 0;
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return count;
}

TEST(ZipArchiveWindows, OpensAndExtractsUnderNonAsciiPaths) {
  WideTempFolder folder;
  Text archivePath = folder.Path() + u"Datendatei ä.zip";
  ASSERT_TRUE(CopyFileW(W(FixtureArchive("aes.zip")), W(archivePath), FALSE));

  ZipArchive archive;
  ZipResult opened = archive.Open(archivePath);
  ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Message);
  archive.SetPassword(Password());
  // Count() stands for "not found": it is one past the last valid index, and the ASSERT_LT after
  // the loop catches it.
  size_t index = archive.Count();
  for (size_t i = 0; i < archive.Count(); ++i) {
    if (archive.Entry(i).Name == u"Straßen/Überführung/Brücke ä.txt") index = i;
  }
  ASSERT_LT(index, archive.Count());
  Text base = folder.Path() + u"Straßen\\Überführung\\";
  ZipExtractOptions options;
  // Neither of the two folders in base exists yet. The entry's name carries the same folders, but
  // the file is expected directly in base.
  options.CreateFolders = true;
  ZipResult result = archive.Extract(index, base, options);
  ASSERT_TRUE(result.Ok()) << TextToUtf8(result.Message);
  EXPECT_EQ(ReadFileBytes(base + u"Brücke ä.txt"), "Größe: 12 m\r\nFarbe: grün\r\n");
}

// A target that another program holds open without sharing cannot be
// replaced: the extraction reports the Windows error, the file keeps its
// content and no temporary file stays behind.
TEST(ZipArchiveWindows, LockedTargetIsReportedAndKeptIntact) {
  WideTempFolder folder;
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(FixtureArchive("zipcrypto.zip")).Ok());
  archive.SetPassword(Password());
  size_t index = archive.Count();
  for (size_t i = 0; i < archive.Count(); ++i) {
    if (archive.Entry(i).Name == u"liesmich.txt") index = i;
  }
  ASSERT_LT(index, archive.Count());

  Text target = folder.Path() + u"liesmich.txt";
  WriteFileBytes(target, "in Benutzung");
  {
    // Share mode 0 refuses every other open while the handle lives. The block ends its life before
    // the content is read back, which would otherwise fail too.
    win::UniqueHandle lock(CreateFileW(W(target), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(lock.Valid());
    ZipResult result = archive.Extract(index, folder.Path());
    EXPECT_EQ(result.Status, ZipStatus::WriteError);
    EXPECT_TRUE(result.SystemError == ERROR_SHARING_VIOLATION || result.SystemError == ERROR_ACCESS_DENIED)
        << result.SystemError;
    // The thread's last error must still be the reported one after Extract has cleaned up.
    EXPECT_EQ(GetLastError(), result.SystemError);
    EXPECT_NE(result.Message.find(u"liesmich.txt"), Text::npos);
  }
  EXPECT_EQ(ReadFileBytes(target), "in Benutzung");
  // Only the target itself may be there; a temporary file left beside it would make 2.
  EXPECT_EQ(CountFiles(folder.Path()), 1);

  // Once the other program lets go, the same call succeeds.
  ASSERT_TRUE(archive.Extract(index, folder.Path()).Ok());
  EXPECT_NE(ReadFileBytes(target), "in Benutzung");
}

}  // namespace
