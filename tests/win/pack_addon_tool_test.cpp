// The publisher's packer as a Windows program: pack-addon.exe of this build
// packs folders with umlauts and a Czech letter in their names, run as its own
// process, and the setup's archive layer reads the result back.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "system/WinHandle.h"
#include "archive/ZipArchive.h"
#include "support/Archive.h"
#include "support/Files.h"
#include "support/SampleAddon.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// The build folder is a path with forward slashes and no drive; Z: is where Wine shows the root
// directory. The backslashes matter because the result goes into a command line as the program's
// name.
Text PackAddonProgram() {
  Text path = u"Z:" + TextFromUtf8(ADDON_BINARY_DIR "/tools/pack-addon/pack-addon.exe");
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  return path;
}

struct ToolRun {
  // Keeps this value if the process never starts, so no comparison with 0, 1 or 2 can pass by
  // accident.
  DWORD ExitCode = static_cast<DWORD>(-1);
  std::string Output;  // stdout and stderr together
};

// Starts pack-addon.exe with Args (each quoted; none ends in a backslash)
// and collects what it prints.
ToolRun PackAddon(const std::vector<Text>& Args) {
  ToolRun run;
  Text command = u"\"" + PackAddonProgram() + u"\"";
  // A backslash right before the closing quote would escape it and run this argument into the next
  // one, hence the condition above.
  for (const Text& arg : Args) command += u" \"" + arg + u"\"";

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  // Both pipe ends were created inheritable; the child needs only the write end, so the read end
  // is taken out again.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = writeEnd;
  // Both streams share one pipe, so messages and errors arrive in a single text in the order they
  // were written.
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets a buffer of its own that can be
  // changed.
  std::wstring line(W(command));
  const BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // The parent's copy of the write end must go before reading starts. While it is open the pipe
  // has no end, and the ReadFile loop would wait forever after the child has exited.
  CloseHandle(writeEnd);
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) run.Output.append(buffer, got);
    // Waiting comes after the reading: a child that fills the pipe blocks until someone empties
    // it, so waiting first could hang both sides.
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

std::vector<std::string> EntryNames(const ZipArchive& Archive) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : Archive.Entries()) names.push_back(U8(entry.Name));
  return names;
}

// The sample add-on with its manual under the sample's own name, an empty
// folder and a file whose name begins with an umlaut: files in the root and
// two levels down, umlauts and "ß" in folder and file names.
std::vector<ArchiveEntry> SampleTree() {
  // A name that ends in "/" stands for a folder, here an empty one. Adding or removing entries
  // changes the counts and the list that the first test expects.
  std::vector<ArchiveEntry> tree = SampleAddon(kSampleManual);
  tree.push_back({"Objekte/leer ö/", ""});
  tree.push_back({"Ölkanne.txt", ""});
  return tree;
}

// Opens the archive at Path with the setup's archive layer.
void OpenArchive(ZipArchive& Archive, const Text& Path) {
  const ZipResult opened = Archive.Open(Path);
  // A failed ASSERT leaves only this helper, not the test that called it; callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_TRUE(opened.Ok()) << U8(opened.Message);
}

TEST(PackAddonTool, PacksATreeWithUmlautsThatTheSetupReadsBack) {
  ScratchFolder folder(u"Paket Zäune Přerov ");
  const Text source = folder.Path() + u"Quelle Ä";
  const std::vector<ArchiveEntry> tree = SampleTree();
  WriteTree(source, tree);
  size_t files = 0, bytes = 0;
  for (const ArchiveEntry& entry : tree) {
    if (entry.Name.back() != '/') ++files;
    bytes += entry.Data.size();
  }
  // Guards the literal "7 files, 5 folders" below: if the sample changes, the test stops here with
  // a clear cause.
  ASSERT_EQ(files, 7u);
  // A fixed time on one file: the entry carries it.
  const ULONGLONG kStamp = 1614834368ULL;  // 2021-03-04 05:06:08 UTC, an even second as ZIP stores it
  {
    // FILETIME counts steps of 100 nanoseconds from 1601, which is 11644473600 seconds before the
    // Unix epoch; one second is 10000000 steps. The 64-bit result is then split into its low and
    // high halves.
    const ULONGLONG ticks = (kStamp + 11644473600ULL) * 10000000ULL;
    FILETIME written{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // Write access to the attributes is enough for setting the time. The surrounding block closes
    // the handle before the packer starts.
    win::UniqueHandle file(CreateFileW(W(source + u"\\Liesmich.txt"), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file);
    ASSERT_TRUE(SetFileTime(file.Get(), nullptr, nullptr, &written));
  }
  const Text output = folder.Path() + u"Paket Übersicht.dat";

  const ToolRun run = PackAddon({source, output});
  ASSERT_EQ(run.ExitCode, 0u) << run.Output;
  // The summary names the data file in UTF-8, whatever the console's code page.
  EXPECT_EQ(run.Output, "pack-addon: " + U8(output) +
                            ": 7 files, 5 folders, " + std::to_string(bytes) +
                            " bytes, traditional PKWARE encryption\n");

  ZipArchive archive;
  ASSERT_NO_FATAL_FAILURE(OpenArchive(archive, output));
  // Folders before their contents, siblings sorted, UTF-8 names with "/".
  const std::vector<std::string> expected = {
      "Handbuch.pdf",
      "Liesmich.txt",
      "Objekte/",
      "Objekte/Busse/",
      "Objekte/Busse/Gelenkbus.sco",
      "Objekte/Haltestellenschild.sco",
      "Objekte/leer ö/",
      "Straßen/",
      "Straßen/Brücken/",
      "Straßen/Brücken/Brücke über die Aue.txt",
      "Straßen/Fahrplan Linie 7.txt",
      "Ölkanne.txt",
  };
  // Siblings follow character values, not the dictionary: "Ölkanne.txt" comes after "Straßen/"
  // because Ö lies beyond the ASCII letters.
  ASSERT_EQ(EntryNames(archive), expected);
  for (const ZipEntry& entry : archive.Entries()) {
    SCOPED_TRACE(U8(entry.Name));
    EXPECT_EQ(entry.IsFolder, entry.Name.back() == u'/');
    // Folder entries carry no data, so there is nothing in them to encrypt.
    EXPECT_EQ(entry.Encrypted, !entry.IsFolder);
  }

  // Every entry comes back with the build's archive password.
  archive.SetPassword(TextFromUtf8(ADDON_ARCHIVE_PASSWORD));
  const Text target = folder.Path() + u"Ziel ß\\";
  for (size_t i = 0; i < archive.Count(); ++i) {
    // The target folder does not exist yet, so the options ask for folders to be created and for
    // the paths inside the archive to be kept.
    const ZipResult extracted = archive.Extract(i, target, {.CreateFolders = true, .KeepFolders = true});
    ASSERT_TRUE(extracted.Ok()) << U8(archive.Entry(i).Name) << ": " << U8(extracted.Message);
  }
  // Compares the whole trees, so a lost empty folder, an extra file or a misspelt umlaut would
  // show up here.
  EXPECT_EQ(SnapshotTree(target), SnapshotTree(source)) << "the tree comes back as it was packed";

  // The file's modification time, read through libzip (UTF-8 path).
  zip_t* raw = zip_open(U8(output).c_str(), ZIP_RDONLY, nullptr);
  ASSERT_NE(raw, nullptr);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat(raw, "Liesmich.txt", 0, &stat), 0);
  // Exact equality works only because the stamp is an even second; the ZIP time field counts in
  // steps of two.
  EXPECT_EQ(static_cast<ULONGLONG>(stat.mtime), kStamp);
  zip_close(raw);
}

TEST(PackAddonTool, EncryptionCompressionAndPasswordFollowTheOptions) {
  ScratchFolder folder(u"Paket Optionen ä ");
  const Text source = folder.Path() + u"Quelle";
  // Thirty thousand equal characters shrink well, so deflate has something to gain over storing.
  const std::string content(30000, 'x');
  WriteTree(source, {{"Fahrplan Süd.txt", content}});
  // The first line of the file, without its CR LF.
  const Text passwordFile = folder.Path() + u"Kennwort ü.txt";
  // The second line is there to be ignored: the password is "anderes-Kennwort-42", and a line end
  // kept by mistake would make the extraction below fail.
  WriteBytes(passwordFile, "anderes-Kennwort-42\r\nzweite Zeile\r\n");

  struct Case {
    const char* Name;
    std::vector<Text> Options;
    zip_uint16_t Encryption;
    zip_int32_t Compression;
    const char* Password;
  };
  // Each row gives the options and what the entry must then show. Of two encryption options the
  // later one wins, and level 0 stores the data but still encrypts it.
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
    // Options go first, then the source folder, then the data file.
    args.push_back(source);
    args.push_back(output);
    const ToolRun run = PackAddon(args);
    ASSERT_EQ(run.ExitCode, 0u) << run.Output;

    // The methods are read with libzip directly, so they do not rest on the archive layer tested
    // further down.
    zip_t* raw = zip_open(U8(output).c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(raw, nullptr);
    zip_stat_t stat;
    ASSERT_EQ(zip_stat(raw, "Fahrplan Süd.txt", 0, &stat), 0);
    EXPECT_EQ(stat.encryption_method, c.Encryption);
    EXPECT_EQ(stat.comp_method, c.Compression);
    zip_close(raw);

    const Text target = folder.Path() + u"Ziel " + TextFromUtf8(c.Name) + u"\\";
    // Extract is called without options here, so the target folder is made beforehand.
    ASSERT_TRUE(CreateDirectoryW(W(target), nullptr));
    ZipArchive archive;
    ASSERT_NO_FATAL_FAILURE(OpenArchive(archive, output));
    ASSERT_EQ(archive.Count(), 1u);
    // A wrong password extracts nothing; the right one the file.
    archive.SetPassword(u"falsches-Kennwort-00");
    EXPECT_FALSE(archive.Extract(0, target).Ok());
    // Besides the reported failure, no partial file may be left under the entry's name.
    EXPECT_EQ(ReadBytes(target + u"Fahrplan Süd.txt"), "<missing>");
    archive.SetPassword(TextFromUtf8(c.Password));
    const ZipResult extracted = archive.Extract(0, target);
    ASSERT_TRUE(extracted.Ok()) << U8(extracted.Message);
    EXPECT_EQ(ReadBytes(target + u"Fahrplan Süd.txt"), content);
  }
}

TEST(PackAddonTool, RepackingIntoTheSourceFolderReplacesTheDataFileAndLeavesItOut) {
  ScratchFolder folder(u"Paket Wiederholung ö ");
  const Text source = folder.Path() + u"Medium Ä";
  WriteTree(source, {{"erste.txt", "1"}});
  const Text output = source + u"\\Paket Daten.dat";

  ASSERT_EQ(PackAddon({source, output}).ExitCode, 0u);
  WriteBytes(source + u"\\zweite.txt", "2");
  // The source now contains the data file of the first run. It has to be replaced without being
  // packed into itself.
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
  // FindFirstFileW has already delivered the first entry, so the body runs before the next one is
  // fetched.
  do {
    const Text name = FromW(found.cFileName);
    if (name != u"." && name != u"..") names.push_back(U8(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // The file system promises no order. Sorting by bytes puts the capital P before the small
  // letters, as in the expected list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Paket Daten.dat", "erste.txt", "zweite.txt"}));
}

TEST(PackAddonTool, RefusesBadInputWithoutWritingADataFile) {
  ScratchFolder folder(u"Paket Fehler ü ");
  const Text source = folder.Path() + u"Quelle";
  WriteTree(source, {{"datei.txt", "inhalt"}});
  const Text output = folder.Path() + u"Ausgabe ä.dat";
  // Never created; it serves in turn as the source, the password file and the parent of the
  // output.
  const Text missing = folder.Path() + u"gibt es nicht ö";
  const Text plainFile = source + u"\\datei.txt";

  struct Case {
    const char* Name;
    std::vector<Text> Args;
    Text Output;
    DWORD ExitCode;
    std::string Message;  // the start of what it prints
  };
  // Exit code 1 goes with paths that cannot be used, 2 with a command line that is not understood
  // and is answered by the usage text.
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
    // Only the beginning is compared, as the rest may be a long usage text or a reason that
    // varies. Output shorter than expected still fails.
    EXPECT_EQ(run.Output.substr(0, c.Message.size()), c.Message);
    // ReadBytes gives "<missing>" for a file that is not there, so even an empty data file would
    // be noticed.
    EXPECT_EQ(ReadBytes(c.Output), "<missing>");
  }
}

}  // namespace
