// The publisher's packer as a Windows program: pack-addon.exe of this build
// packs folders with umlauts and a Czech letter in their names, run as its own
// process, and the setup's archive layer reads the result back.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "InstallTestSupport.h"
#include "SystemTestSupport.h"
#include "ZipArchive.h"

namespace {

Text PackAddonProgram() {
  Text path = u"Z:" + TextFromUtf8(ADDON_BINARY_DIR "/tools/pack-addon/pack-addon.exe");
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

Text WithoutBackslash(const Text& Path) {
  return !Path.empty() && Path.back() == u'\\' ? Path.substr(0, Path.size() - 1) : Path;
}

struct ToolRun {
  DWORD ExitCode = static_cast<DWORD>(-1);
  std::string Output;  // stdout and stderr together
};

// Starts pack-addon.exe with Args (each quoted; none ends in a backslash)
// and collects what it prints.
ToolRun PackAddon(const std::vector<Text>& Args) {
  ToolRun run;
  Text command = u"\"" + PackAddonProgram() + u"\"";
  for (const Text& arg : Args) command += u" \"" + arg + u"\"";

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  std::wstring line(W(command));
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.Output.append(buffer, got);
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &run.ExitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  } else {
    run.Output = "CreateProcessW failed: " + std::to_string(GetLastError());
  }
  CloseHandle(readEnd);
  return run;
}

using installtest::FolderExists;
using installtest::ReadFileBytes;

std::vector<std::string> EntryNames(const ZipArchive& Archive) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : Archive.Entries()) names.push_back(U8(entry.Name));
  return names;
}

struct SourceFile {
  const char16_t* Path;  // below the source folder
  std::string Bytes;
};

// The add-on's tree: files in the root and two levels down, an empty folder,
// umlauts and "ß" in folder and file names.
std::vector<SourceFile> SampleTree() {
  std::string big;
  for (int i = 0; big.size() < 70000; ++i) big += "Zeile " + std::to_string(i) + " der Brücke\r\n";
  return {
      {u"Liesmich Brunox.txt", "Das Addon für KOVARI 2.\r\n"},
      {u"Objekte\\Busse\\Gelenkbus.sco", "[Bus]\r\nLänge=18\r\n"},
      {u"Objekte\\leer ö\\", ""},
      {u"Straßen\\Brücken\\Brücke über die Aue.txt", big},
      {u"Ölkanne.txt", ""},
  };
}

void WriteTree(const Text& Root, const std::vector<SourceFile>& Files) {
  ASSERT_TRUE(CreateDirectoryW(W(WithoutBackslash(Root)), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (const SourceFile& file : Files) {
    const Text path = Root + file.Path;
    for (size_t slash = path.find(u'\\', Root.size()); slash != Text::npos; slash = path.find(u'\\', slash + 1)) {
      CreateDirectoryW(W(path.substr(0, slash)), nullptr);
    }
    if (path.back() != u'\\') ASSERT_TRUE(WriteFileBytes(path, file.Bytes)) << U8(path);
  }
}

// Opens the archive at Path with the setup's archive layer.
void OpenArchive(ZipArchive& Archive, const Text& Path) {
  const ZipResult opened = Archive.Open(Path);
  ASSERT_TRUE(opened.Ok()) << U8(opened.Message);
}

TEST(PackAddonTool, PacksATreeWithUmlautsThatTheSetupReadsBack) {
  TempFolder folder(u"Paket Zäune Přerov ");
  const Text source = folder.Path() + u"Quelle Ä";
  const std::vector<SourceFile> tree = SampleTree();
  ASSERT_NO_FATAL_FAILURE(WriteTree(source + u"\\", tree));
  // A fixed time on one file: the entry carries it.
  const ULONGLONG kStamp = 1614834368ULL;  // 2021-03-04 05:06:08 UTC, an even second as ZIP stores it
  {
    const ULONGLONG ticks = (kStamp + 11644473600ULL) * 10000000ULL;
    FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    UniqueHandle file(CreateFileW(W(source + u"\\Liesmich Brunox.txt"), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &written));
  }
  const Text output = folder.Path() + u"Brunox Übersicht.dat";

  const ToolRun run = PackAddon({source, output});
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  // The summary names the data file in UTF-8, whatever the console's code page.
  EXPECT_EQ(run.Output, "pack-addon: " + U8(output) +
                            ": 4 files, 5 folders, " +
                            std::to_string(tree[0].Bytes.size() + tree[1].Bytes.size() + tree[3].Bytes.size()) +
                            " bytes, traditional PKWARE encryption\n");

  ZipArchive archive;
  ASSERT_NO_FATAL_FAILURE(OpenArchive(archive, output));
  // Folders before their contents, siblings sorted, UTF-8 names with "/".
  const std::vector<std::string> expected = {
      "Liesmich Brunox.txt",
      "Objekte/",
      "Objekte/Busse/",
      "Objekte/Busse/Gelenkbus.sco",
      "Objekte/leer ö/",
      "Straßen/",
      "Straßen/Brücken/",
      "Straßen/Brücken/Brücke über die Aue.txt",
      "Ölkanne.txt",
  };
  ASSERT_EQ(EntryNames(archive), expected);
  for (const ZipEntry& entry : archive.Entries()) {
    SCOPED_TRACE(U8(entry.Name));
    EXPECT_EQ(entry.IsFolder, entry.Name.back() == u'/');
    EXPECT_EQ(entry.Encrypted, !entry.IsFolder);
  }

  // Every entry comes back with the build's archive password.
  archive.SetPassword(TextFromUtf8(ADDON_ARCHIVE_PASSWORD));
  const Text target = folder.Path() + u"Ziel ß\\";
  for (size_t i = 0; i < archive.Count(); ++i) {
    const ZipResult extracted = archive.Extract(i, target, {.CreateFolders = true, .KeepFolders = true});
    ASSERT_TRUE(extracted.Ok()) << U8(archive.Entry(i).Name) << ": " << U8(extracted.Message);
  }
  for (const SourceFile& file : tree) {
    SCOPED_TRACE(U8(file.Path));
    const Text path = target + file.Path;
    if (path.back() == u'\\') {
      EXPECT_TRUE(FolderExists(path));
    } else {
      EXPECT_EQ(ReadFileBytes(path), file.Bytes);
    }
  }

  // The file's modification time, read through libzip (UTF-8 path).
  zip_t* raw = zip_open(U8(output).c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(raw, nullptr);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat(raw, "Liesmich Brunox.txt", 0, &stat), 0);
  EXPECT_EQ(static_cast<ULONGLONG>(stat.mtime), kStamp);
  zip_close(raw);
}

TEST(PackAddonTool, EncryptionCompressionAndPasswordFollowTheOptions) {
  TempFolder folder(u"Paket Optionen ä ");
  const Text source = folder.Path() + u"Quelle";
  const std::string content(30000, 'x');
  ASSERT_NO_FATAL_FAILURE(WriteTree(source + u"\\", {{u"Fahrplan Süd.txt", content}}));
  // The first line of the file, without its CR LF.
  const Text passwordFile = folder.Path() + u"Kennwort ü.txt";
  ASSERT_TRUE(WriteFileBytes(passwordFile, "anderes-Kennwort-42\r\nzweite Zeile\r\n"));

  struct Case {
    const char* Name;
    std::vector<Text> Options;
    zip_uint16_t Encryption;
    zip_int32_t Compression;
    const char* Password;
  };
  const Case cases[] = {
      {"default", {}, ZIP_EM_TRAD_PKWARE, ZIP_CM_DEFLATE, ADDON_ARCHIVE_PASSWORD},
      {"aes", {u"--aes"}, ZIP_EM_AES_256, ZIP_CM_DEFLATE, ADDON_ARCHIVE_PASSWORD},
      {"aes then zipcrypto", {u"--aes", u"--zipcrypto"}, ZIP_EM_TRAD_PKWARE, ZIP_CM_DEFLATE, ADDON_ARCHIVE_PASSWORD},
      {"level 0", {u"--level", u"0"}, ZIP_EM_TRAD_PKWARE, ZIP_CM_STORE, ADDON_ARCHIVE_PASSWORD},
      {"password file", {u"--password-file", passwordFile}, ZIP_EM_TRAD_PKWARE, ZIP_CM_DEFLATE,
       "anderes-Kennwort-42"},
      {"aes with password file", {u"--aes", u"--password-file", passwordFile}, ZIP_EM_AES_256, ZIP_CM_DEFLATE,
       "anderes-Kennwort-42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text output = folder.Path() + u"Daten " + TextFromUtf8(c.Name) + u".dat";
    std::vector<Text> args = c.Options;
    args.push_back(source);
    args.push_back(output);
    const ToolRun run = PackAddon(args);
    ASSERT_EQ(run.ExitCode, 0u) << run.Output;

    zip_t* raw = zip_open(U8(output).c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(raw, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(raw, "Fahrplan Süd.txt", 0, &stat), 0);
    EXPECT_EQ(stat.encryption_method, c.Encryption);
    EXPECT_EQ(stat.comp_method, c.Compression);
    zip_close(raw);

    const Text target = folder.Path() + u"Ziel " + TextFromUtf8(c.Name) + u"\\";
    ASSERT_TRUE(CreateDirectoryW(W(target), nullptr));
    ZipArchive archive;
    ASSERT_NO_FATAL_FAILURE(OpenArchive(archive, output));
    ASSERT_EQ(archive.Count(), 1u);
    // A wrong password extracts nothing; the right one the file.
    archive.SetPassword(u"falsches-Kennwort-00");
    EXPECT_FALSE(archive.Extract(0, target).Ok());
    EXPECT_EQ(ReadFileBytes(target + u"Fahrplan Süd.txt"), "<missing>");
    archive.SetPassword(TextFromUtf8(c.Password));
    const ZipResult extracted = archive.Extract(0, target);
    ASSERT_TRUE(extracted.Ok()) << U8(extracted.Message);
    EXPECT_EQ(ReadFileBytes(target + u"Fahrplan Süd.txt"), content);
  }
}

TEST(PackAddonTool, RepackingIntoTheSourceFolderReplacesTheDataFileAndLeavesItOut) {
  TempFolder folder(u"Paket Wiederholung ö ");
  const Text source = folder.Path() + u"Medium Ä";
  ASSERT_NO_FATAL_FAILURE(WriteTree(source + u"\\", {{u"erste.txt", "1"}}));
  const Text output = source + u"\\Brunox Daten.dat";

  ASSERT_EQ(PackAddon({source, output}).ExitCode, 0u);
  ASSERT_TRUE(WriteFileBytes(source + u"\\zweite.txt", "2"));
  const ToolRun again = PackAddon({source, output});
  ASSERT_EQ(again.ExitCode, 0u) << again.Output;

  ZipArchive archive;
  ASSERT_NO_FATAL_FAILURE(OpenArchive(archive, output));
  EXPECT_EQ(EntryNames(archive), (std::vector<std::string>{"erste.txt", "zweite.txt"}));
  // Nothing of libzip's temporary file is left beside the data file.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(W(source + u"\\*"), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    const Text name = FromW(found.cFileName);
    if (name != u"." && name != u"..") names.push_back(U8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Brunox Daten.dat", "erste.txt", "zweite.txt"}));
}

TEST(PackAddonTool, RefusesBadInputWithoutWritingADataFile) {
  TempFolder folder(u"Paket Fehler ü ");
  const Text source = folder.Path() + u"Quelle";
  ASSERT_NO_FATAL_FAILURE(WriteTree(source + u"\\", {{u"datei.txt", "inhalt"}}));
  const Text output = folder.Path() + u"Ausgabe ä.dat";
  const Text missing = folder.Path() + u"gibt es nicht ö";
  const Text plainFile = source + u"\\datei.txt";

  struct Case {
    const char* Name;
    std::vector<Text> Args;
    Text Output;
    DWORD ExitCode;
    std::string Message;  // the start of what it prints
  };
  const Case cases[] = {
      {"missing source", {missing, output}, output, 1, "pack-addon: " + U8(missing) + " is not a folder\n"},
      {"file as source", {plainFile, output}, output, 1, "pack-addon: " + U8(plainFile) + " is not a folder\n"},
      {"missing password file", {u"--password-file", missing, source, output}, output, 1,
       "pack-addon: cannot read a password from " + U8(missing) + "\n"},
      {"unknown option", {u"--schnell", source, output}, output, 2, "usage: pack-addon "},
      {"level out of range", {u"--level", u"10", source, output}, output, 2, "usage: pack-addon "},
      {"one folder only", {source}, output, 2, "usage: pack-addon "},
      {"output in a missing folder", {source, missing + u"\\Ausgabe.dat"}, missing + u"\\Ausgabe.dat", 1,
       "pack-addon: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const ToolRun run = PackAddon(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Output;
    EXPECT_EQ(run.Output.substr(0, c.Message.size()), c.Message);
    EXPECT_EQ(ReadFileBytes(c.Output), "<missing>");
  }
}

}  // namespace
