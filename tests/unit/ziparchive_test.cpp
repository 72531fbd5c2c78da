// The archive layer against real archives: made by Info-ZIP zip and 7-Zip at
// build time (ADDON_TEST_DATA/zip), and, for names no packer would write,
// by libzip itself inside the test.
#include "archive/ZipArchive.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "system/FilePaths.h"
#include "archive/ZipExtractPool.h"
#ifdef _WIN32
#include "text/Text.win.h"
#endif

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path P(const Text& text) {
#ifdef _WIN32
  return fs::path(std::wstring(W(text)));
#else
  return fs::path(TextToUtf8(text));
#endif
}

Text T(const fs::path& path) {
#ifdef _WIN32
  return FromW(path.wstring().c_str());
#else
  return TextFromUtf8(path.string());
#endif
}

// The folder the fixture script filled. Under Wine a Unix path is reached
// through drive Z:.
fs::path FixtureDir() {
  const char* data = std::getenv("ADDON_TEST_DATA");
  std::string dir = data ? data : "";
#ifdef _WIN32
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return fs::path(dir) / "zip";
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteAll(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string Password() { return ReadAll(FixtureDir() / "password.txt"); }

// A short fingerprint of a file's content, so that a mismatch prints
// readably: its size and an FNV-1a hash of its bytes.
std::string Fingerprint(const std::string& content) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
  return std::to_string(content.size()) + " bytes #" + std::to_string(hash);
}

// Every file (by fingerprint) and folder below root, by relative name.
std::map<Text, std::string> Tree(const fs::path& root) {
  std::map<Text, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    Text name = item.path().lexically_relative(root).generic_u16string();
    tree[name] = item.is_directory() ? std::string("<folder>") : Fingerprint(ReadAll(item.path()));
  }
  return tree;
}

class TempFolder {
 public:
  TempFolder() {
    static int counter = 0;
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = fs::temp_directory_path() / ("ziptest-" + std::to_string(stamp) + "-" + std::to_string(++counter));
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    for (const auto& item : fs::recursive_directory_iterator(path_, ignored)) {
      fs::permissions(item.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  Text Folder() const { return T(path_); }

 private:
  fs::path path_;
};

struct RawEntry {
  std::string Name;  // bytes as stored
  std::string Data;
  zip_uint16_t Encryption = ZIP_EM_NONE;
  zip_flags_t NameEncoding = ZIP_FL_ENC_GUESS;
};

// Writes an archive with libzip, which stores any name it is given.
void WriteArchive(const fs::path& path, const std::vector<RawEntry>& entries, const std::string& password) {
  zip_error_t error;
  zip_error_init(&error);
#ifdef _WIN32
  zip_source_t* file = zip_source_win32w_create(path.wstring().c_str(), 0, -1, &error);
#else
  zip_source_t* file = zip_source_file_create(path.string().c_str(), 0, -1, &error);
#endif
  ASSERT_NE(file, nullptr);
  zip_t* archive = zip_open_from_source(file, ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr) << zip_error_strerror(&error);
  for (const RawEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.Data.data(), entry.Data.size(), 0);
    zip_int64_t index = zip_file_add(archive, entry.Name.c_str(), data, entry.NameEncoding);
    ASSERT_GE(index, 0) << entry.Name << ": " << zip_strerror(archive);
    if (entry.Encryption != ZIP_EM_NONE) {
      ASSERT_EQ(zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), entry.Encryption,
                                        password.c_str()),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
  zip_error_fini(&error);
}

size_t IndexOf(const ZipArchive& archive, const Text& name) {
  for (size_t i = 0; i < archive.Count(); ++i) {
    if (archive.Entry(i).Name == name) return i;
  }
  ADD_FAILURE() << "no entry " << TextToUtf8(name);
  return archive.Count();
}

// The fixture archives made by the real packers, with the encryption each
// one uses.
struct Packed {
  const char* File;
  const char* How;
};
const Packed kPacked[] = {
    {"zipcrypto.zip", "Info-ZIP zip -P (traditional PKWARE)"},
    {"aes.zip", "7z -mem=AES256 (WinZip AE-2)"},
    {"aes192.zip", "7z -mem=AES192 (WinZip AE-2)"},
    {"aes128.zip", "7z -mem=AES128 (WinZip AE-2)"},
    {"7z-zipcrypto.zip", "7z -mem=ZipCrypto"},
};

class PackedArchive : public ::testing::TestWithParam<Packed> {
 protected:
  void SetUp() override {
    path_ = FixtureDir() / GetParam().File;
    ASSERT_TRUE(fs::exists(path_)) << path_.string() << " is missing: the zip_fixtures target makes it";
    ZipResult opened = archive_.Open(T(path_));
    ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Message);
    archive_.SetPassword(TextFromUtf8(Password()));
  }
  fs::path path_;
  ZipArchive archive_;
};

std::string Describe(const ::testing::TestParamInfo<Packed>& info) {
  std::string name = info.param.File;
  for (char& c : name) {
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

TEST_P(PackedArchive, ListsEveryFileAndFolderWithItsSize) {
  fs::path src = FixtureDir() / "src";
  std::map<Text, uint64_t> expected;  // folders end in "/", as stored
  uint64_t total = 0;
  for (const auto& item : fs::recursive_directory_iterator(src)) {
    Text name = item.path().lexically_relative(src).generic_u16string();
    if (item.is_directory()) {
      expected[name + u"/"] = 0;
    } else {
      expected[name] = item.file_size();
      total += item.file_size();
    }
  }
  std::map<Text, uint64_t> listed;
  for (const ZipEntry& entry : archive_.Entries()) {
    EXPECT_EQ(entry.IsFolder, !entry.Name.empty() && entry.Name.back() == u'/') << TextToUtf8(entry.Name);
    EXPECT_TRUE(entry.SafeName) << TextToUtf8(entry.Name);
    if (!entry.IsFolder && entry.Size > 0) EXPECT_TRUE(entry.Encrypted) << TextToUtf8(entry.Name);
    listed[entry.Name] = entry.Size;
  }
  EXPECT_EQ(listed, expected);
  // Umlauts come out as the characters they are, whatever the packer wrote.
  EXPECT_EQ(listed.count(u"Straßen/Überführung/Brücke ä.txt"), 1u);
  EXPECT_EQ(listed.count(u"liesmich.txt"), 1u);  // an entry in the archive's root
  EXPECT_EQ(archive_.TotalSize(), total);
  EXPECT_EQ(ZipTotalSize(T(path_)), total);
}

// The way the installation extracts: each entry lands in destination +
// its folder part, which the caller has created beforehand.
TEST_P(PackedArchive, ExtractsEveryEntryIntoItsFolderLikeTheInstallation) {
  TempFolder dest;
  for (size_t i = 0; i < archive_.Count(); ++i) {
    const Text& name = archive_.Entry(i).Name;
    size_t cut = name.find_last_of(u'/');
    Text folderPart = cut == Text::npos ? Text() : name.substr(0, cut + 1);
    fs::path base = dest.Path() / P(folderPart).make_preferred();
    fs::create_directories(base);
    ZipResult result = archive_.Extract(i, T(base));
    ASSERT_TRUE(result.Ok()) << TextToUtf8(archive_.Entry(i).Name) << ": " << TextToUtf8(result.Message);
  }
  // Same files, same bytes, no temporary files left over.
  EXPECT_EQ(Tree(dest.Path()), Tree(FixtureDir() / "src"));
  // The file's date is the one stored in the archive (DOS time: 2 seconds).
  auto packed = fs::last_write_time(FixtureDir() / "src" / "liesmich.txt");
  auto extracted = fs::last_write_time(dest.Path() / "liesmich.txt");
  EXPECT_LE(std::chrono::abs(std::chrono::duration_cast<std::chrono::seconds>(packed - extracted)).count(), 2);
}

TEST_P(PackedArchive, ExtractsWithStoredFoldersAndCreatesThemWhenAsked) {
  TempFolder dest;
  fs::path base = dest.Path() / "neu" / "tiefer";  // does not exist yet
  ZipExtractOptions options;
  options.KeepFolders = true;
  options.CreateFolders = true;
  for (size_t i = 0; i < archive_.Count(); ++i) {
    ZipResult result = archive_.Extract(i, T(base), options);
    ASSERT_TRUE(result.Ok()) << TextToUtf8(result.Message);
  }
  EXPECT_EQ(Tree(base), Tree(FixtureDir() / "src"));
}

TEST_P(PackedArchive, MissingFolderIsAnErrorUnlessCreationIsAsked) {
  TempFolder dest;
  size_t index = IndexOf(archive_, u"Objekte/klein.bin");
  fs::path base = dest.Path() / "fehlt";
  ZipResult result = archive_.Extract(index, T(base));
  EXPECT_EQ(result.Status, ZipStatus::WriteError);
  EXPECT_FALSE(fs::exists(base));

  ZipExtractOptions create;
  create.CreateFolders = true;
  ASSERT_TRUE(archive_.Extract(index, T(base), create).Ok());
  EXPECT_EQ(ReadAll(base / "klein.bin"), ReadAll(FixtureDir() / "src" / "Objekte" / "klein.bin"));

  // The archive remembers the folder it made; when someone removes it before
  // the next entry, the folder is made again instead of the entry failing.
  fs::remove_all(base);
  ASSERT_TRUE(archive_.Extract(index, T(base), create).Ok());
  EXPECT_EQ(ReadAll(base / "klein.bin"), ReadAll(FixtureDir() / "src" / "Objekte" / "klein.bin"));
  fs::remove_all(dest.Path() / "fehlt");
  EXPECT_EQ(archive_.Extract(index, T(base)).Status, ZipStatus::WriteError);  // without creation, still an error
  EXPECT_FALSE(fs::exists(base));
}

TEST_P(PackedArchive, OverwritesExistingFilesIncludingReadOnlyOnes) {
  TempFolder dest;
  fs::path target = dest.Path() / "klein.bin";
  WriteAll(target, std::string(20000, 'x'));  // longer than the entry
  fs::path readOnly = dest.Path() / "liesmich.txt";
  WriteAll(readOnly, "alt");
  fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);

  ASSERT_TRUE(archive_.Extract(IndexOf(archive_, u"Objekte/klein.bin"), dest.Folder()).Ok());
  ZipResult result = archive_.Extract(IndexOf(archive_, u"liesmich.txt"), dest.Folder());
  ASSERT_TRUE(result.Ok()) << TextToUtf8(result.Message);
  EXPECT_EQ(ReadAll(target), ReadAll(FixtureDir() / "src" / "Objekte" / "klein.bin"));
  EXPECT_EQ(ReadAll(readOnly), ReadAll(FixtureDir() / "src" / "liesmich.txt"));
}

// A wrong password must fail and leave the file that was there untouched.
// With traditional encryption one wrong password in 256 passes the header's
// check byte; the data's CRC then refuses it, so DataError is also correct.
TEST_P(PackedArchive, WrongOrMissingPasswordLeavesTheExistingFileAlone) {
  const bool aes = std::string(GetParam().File).starts_with("aes");
  TempFolder dest;
  fs::path target = dest.Path() / "fahrzeug.bin";
  WriteAll(target, "vorher");
  size_t index = IndexOf(archive_, u"Objekte/Busse/Linie 7/fahrzeug.bin");

  for (const char* wrong : {"falsch", "k7#Qz!pL2@vX9$mW4&rt", ""}) {
    SCOPED_TRACE(wrong);
    archive_.SetPassword(TextFromUtf8(wrong));
    ZipResult result = archive_.Extract(index, dest.Folder());
    EXPECT_FALSE(result.Ok());
    if (aes || *wrong == '\0') {
      EXPECT_EQ(result.Status, ZipStatus::WrongPassword);
    } else {
      EXPECT_TRUE(result.Status == ZipStatus::WrongPassword || result.Status == ZipStatus::DataError);
    }
    EXPECT_NE(result.ZipError, 0);
    EXPECT_FALSE(result.Message.empty());
    EXPECT_EQ(result.Message.find(u"k7#Qz"), Text::npos);  // no password in messages
#ifdef _WIN32
    EXPECT_EQ(GetLastError(), result.SystemError);
#endif
    EXPECT_EQ(ReadAll(target), "vorher");
    EXPECT_EQ(Tree(dest.Path()).size(), 1u);
  }
}

// Finds where an entry's data starts by its local header and flips one
// byte in the middle of it.
void CorruptEntry(const fs::path& archive, const std::string& name) {
  std::string bytes = ReadAll(archive);
  auto u16 = [&](size_t at) { return size_t(uint8_t(bytes[at])) | size_t(uint8_t(bytes[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    size_t nameLength = u16(at + 26), extraLength = u16(at + 28);
    if (bytes.compare(at + 30, nameLength, name) != 0) continue;
    size_t size = u32(at + 18);
    ASSERT_GT(size, 100u);
    bytes[at + 30 + nameLength + extraLength + size / 2] ^= 0x20;
    WriteAll(archive, bytes);
    return;
  }
  FAIL() << "entry " << name << " not found";
}

TEST_P(PackedArchive, CorruptedByteIsRefusedAndLeavesNothingBehind) {
  TempFolder work;
  fs::path copy = work.Path() / "kaputt.zip";
  fs::copy_file(path_, copy);
  for (const char* name : {"Objekte/Busse/Linie 7/fahrzeug.bin", "liesmich.txt"}) {
    CorruptEntry(copy, name);
  }
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(copy)).Ok());
  archive.SetPassword(TextFromUtf8(Password()));

  fs::path dest = work.Path() / "ziel";
  fs::create_directories(dest);
  WriteAll(dest / "liesmich.txt", "vorher");
  for (const Text& name : {Text(u"Objekte/Busse/Linie 7/fahrzeug.bin"), Text(u"liesmich.txt")}) {
    SCOPED_TRACE(TextToUtf8(name));
    ZipResult result = archive.Extract(IndexOf(archive, name), T(dest));
    EXPECT_EQ(result.Status, ZipStatus::DataError);
    EXPECT_NE(result.ZipError, 0);
  }
  EXPECT_EQ(ReadAll(dest / "liesmich.txt"), "vorher");
  EXPECT_EQ(Tree(dest).size(), 1u);
  // The entries around the damage still come out whole.
  ASSERT_TRUE(archive.Extract(IndexOf(archive, u"Objekte/klein.bin"), T(dest)).Ok());
  EXPECT_EQ(ReadAll(dest / "klein.bin"), ReadAll(FixtureDir() / "src" / "Objekte" / "klein.bin"));
}

// The extraction pool, the way the installation drives it: several workers,
// entries handed over in archive order and taken back in that order
// whichever worker finishes first, each then put in place. Every other
// entry is said to have a free target: it is written there directly and is
// in place as soon as it comes back; the others wait beside their targets
// under a temporary name until they are placed.
TEST_P(PackedArchive, PoolGivesEntriesBackInOrderAndPlacesThem) {
  TempFolder dest;
  ZipExtractPool pool(archive_, 3);
  std::vector<size_t> handed;
  for (size_t i = 0; i < archive_.Count(); ++i) {
    const Text& name = archive_.Entry(i).Name;
    const size_t cut = name.find_last_of(u'/');
    fs::create_directories(dest.Path() / P(cut == Text::npos ? Text() : name.substr(0, cut + 1)).make_preferred());
    if (archive_.Entry(i).IsFolder) continue;
    pool.Submit(i, T(dest.Path() / P(name).make_preferred()), handed.size() % 2 == 0);
    handed.push_back(i);
  }
  ASSERT_EQ(pool.Outstanding(), handed.size());
  for (size_t n = 0; n < handed.size(); ++n) {
    ZipStagedEntry staged = pool.TakeNext();
    EXPECT_EQ(staged.Index(), handed[n]);
    EXPECT_EQ(fs::exists(P(staged.Target())), n % 2 == 0) << TextToUtf8(staged.Target());
    const ZipResult placed = staged.Place();
    ASSERT_TRUE(placed.Ok()) << TextToUtf8(placed.Message);
    EXPECT_TRUE(fs::exists(P(staged.Target())));
  }
  EXPECT_EQ(pool.Outstanding(), 0u);
  EXPECT_EQ(Tree(dest.Path()), Tree(FixtureDir() / "src"));
}

// Whatever is thrown inside a worker (here: an entry number that the archive
// does not have) fails that entry with a message; it never leaves the
// thread, which would end the program, and the worker takes the next entry.
TEST_P(PackedArchive, PoolWorkerFailsAnEntryThatThrowsAndGoesOn) {
  TempFolder dest;
  size_t index = archive_.Count();
  for (size_t i = 0; i < archive_.Count(); ++i) {
    if (!archive_.Entry(i).IsFolder) index = i;
  }
  ASSERT_LT(index, archive_.Count());
  ZipExtractPool pool(archive_, 1);
  const Text target = T(dest.Path() / "ziel.bin");
  pool.Submit(archive_.Count() + 7, T(dest.Path() / "keins.bin"));
  pool.Submit(index, target);
  ZipStagedEntry failed = pool.TakeNext();
  EXPECT_FALSE(failed.Result().Ok());
  EXPECT_NE(failed.Result().Message.find(u"Nr. " + UIntToText(archive_.Count() + 7)), Text::npos)
      << TextToUtf8(failed.Result().Message);
  EXPECT_FALSE(failed.Place().Ok());
  ZipStagedEntry next = pool.TakeNext();
  ASSERT_TRUE(next.Result().Ok()) << TextToUtf8(next.Result().Message);
  ASSERT_TRUE(next.Place().Ok());
  EXPECT_EQ(fs::file_size(P(target)), archive_.Entry(index).Size);
  EXPECT_FALSE(fs::exists(dest.Path() / "keins.bin"));
}

// A target said to be free that holds a file after all (one that came in
// between) is never opened for writing: the entry takes the temporary way
// and arrives whole when it is placed.
TEST_P(PackedArchive, PoolFindingAFileAtAFreeTargetTakesTheTemporaryWay) {
  TempFolder dest;
  size_t index = archive_.Count();
  for (size_t i = 0; i < archive_.Count(); ++i) {
    if (!archive_.Entry(i).IsFolder && archive_.Entry(i).Size > 0) index = i;
  }
  ASSERT_LT(index, archive_.Count());
  const Text target = T(dest.Path() / "ziel.bin");
  WriteAll(P(target), "schon da");
  ZipExtractPool pool(archive_, 2);
  pool.Submit(index, target, true);
  ZipStagedEntry staged = pool.TakeNext();
  ASSERT_TRUE(staged.Result().Ok()) << TextToUtf8(staged.Result().Message);
  EXPECT_EQ(ReadAll(P(target)), "schon da");
  ASSERT_TRUE(staged.Place().Ok());
  EXPECT_EQ(fs::file_size(P(target)), archive_.Entry(index).Size);
  EXPECT_EQ(Tree(dest.Path()).size(), 1u);
}

// No password fails each entry as ZipArchive::Extract does; entries not
// taken back, or taken and not placed, leave no temporary file.
TEST_P(PackedArchive, PoolLeavesNoTemporaryFileOnFailureOrWhenGivenUp) {
  TempFolder dest;
  std::vector<size_t> files;
  for (size_t i = 0; i < archive_.Count(); ++i) {
    if (!archive_.Entry(i).IsFolder && archive_.Entry(i).Size > 0) files.push_back(i);
  }
  ASSERT_GE(files.size(), 3u);
  const Text target = T(dest.Path() / "ziel.bin");
  // Both ways: beside the target under a temporary name, and at a free
  // target directly.
  for (const bool targetIsFree : {false, true}) {
    SCOPED_TRACE(targetIsFree ? "written in place" : "written beside");
    {
      archive_.SetPassword(Text());
      ZipExtractPool wrong(archive_, 2);
      wrong.Submit(files[0], target, targetIsFree);
      ZipStagedEntry staged = wrong.TakeNext();
      EXPECT_EQ(staged.Result().Status, ZipStatus::WrongPassword) << TextToUtf8(staged.Result().Message);
      EXPECT_EQ(staged.Place().Status, ZipStatus::WrongPassword);
      EXPECT_FALSE(fs::exists(P(target)));
    }
    archive_.SetPassword(TextFromUtf8(Password()));
    {
      ZipExtractPool pool(archive_, 2);
      for (size_t i = 0; i < files.size(); ++i) pool.Submit(files[i], target + UIntToText(i), targetIsFree);
      ZipStagedEntry first = pool.TakeNext();  // finished, never placed
      EXPECT_TRUE(first.Result().Ok());
    }
    EXPECT_TRUE(Tree(dest.Path()).empty()) << "left: " << TextToUtf8(Tree(dest.Path()).begin()->first);
  }
}

// All workers read the archive's one directory, each through a file handle
// of its own, while the owner extracts through the same directory: eight
// workers take every entry several times over, so that entries of every
// worker are opened, read and closed side by side, and every copy must
// come out whole (a shared read position or a chain of sources made by two
// threads at once would mix the entries' bytes and fail their checks).
TEST_P(PackedArchive, PoolWorkersShareTheDirectoryWithTheOwner) {
  TempFolder dest;
  constexpr int kCopies = 4;
  ZipExtractPool pool(archive_, 8);
  ASSERT_EQ(pool.Workers(), 8u);
  size_t handed = 0;
  for (int copy = 0; copy < kCopies; ++copy) {
    const fs::path root = dest.Path() / ("copy" + std::to_string(copy));
    for (size_t i = 0; i < archive_.Count(); ++i) {
      const Text& name = archive_.Entry(i).Name;
      const size_t cut = name.find_last_of(u'/');
      fs::create_directories(root / P(cut == Text::npos ? Text() : name.substr(0, cut + 1)).make_preferred());
      if (archive_.Entry(i).IsFolder) continue;
      pool.Submit(i, T(root / P(name).make_preferred()), copy % 2 == 0);
      ++handed;
    }
  }
  // The owner's own extraction of every entry meanwhile.
  const fs::path own = dest.Path() / "own";
  for (size_t i = 0; i < archive_.Count(); ++i) {
    const ZipResult extracted = archive_.Extract(i, T(own), {true, true});
    ASSERT_TRUE(extracted.Ok()) << TextToUtf8(extracted.Message);
  }
  for (size_t n = 0; n < handed; ++n) {
    ZipStagedEntry staged = pool.TakeNext();
    const ZipResult placed = staged.Place();
    ASSERT_TRUE(placed.Ok()) << TextToUtf8(placed.Message);
  }
  for (int copy = 0; copy < kCopies; ++copy) {
    EXPECT_EQ(Tree(dest.Path() / ("copy" + std::to_string(copy))), Tree(FixtureDir() / "src")) << "copy " << copy;
  }
  EXPECT_EQ(Tree(own), Tree(FixtureDir() / "src"));
}

INSTANTIATE_TEST_SUITE_P(Packers, PackedArchive, ::testing::ValuesIn(kPacked), Describe);

// The one rule for entry names, good and bad side by side, with either
// separator.
TEST(ZipArchive, EntryNamesAreJudgedByOneRule) {
  using F = EntryNameFault;
  struct Case {
    Text Name;
    EntryNameFault Fault;
  };
  const Case cases[] = {
      // What normal add-ons hold.
      {u"datei.txt", F::None},
      {u"a/b/c.txt", F::None},
      {u"a\\b\\c.txt", F::None},
      {u"ordner/", F::None},
      {u"ordner\\", F::None},
      {u"Straßen/Brücke ä.txt", F::None},
      {u"Zäune Přerov/Öl & Wasser #2 (neu) [v1.3] {x}.cfg", F::None},
      {u"a.b.c", F::None},
      {u".hidden/.config", F::None},
      {u"a..b/..c/d", F::None},
      {u"CONFIG.SYS/console.txt/nul0/COM10/LPT/AUXILIAR.dat", F::None},
      {u"-_~!$%'+,;=@^`.txt", F::None},
      // Leaving the folder.
      {u"", F::Empty},
      {u"../datei.txt", F::ParentSegment},
      {u"..\\datei.txt", F::ParentSegment},
      {u"a/../../b.txt", F::ParentSegment},
      {u"a\\..\\b.txt", F::ParentSegment},
      {u"a/..", F::ParentSegment},
      {u"..", F::ParentSegment},
      {u"/etc/datei", F::Absolute},
      {u"\\Windows\\datei.dll", F::Absolute},
      {u"\\\\server\\share\\x", F::Absolute},
      {u"C:/Windows/datei.dll", F::Colon},
      {u"C:datei.txt", F::Colon},
      {u"datei.txt:strom", F::Colon},
      // Names that Windows reads differently or not at all.
      {u"./datei.txt", F::DotSegment},
      {u"a\\.\\b", F::DotSegment},
      {u"a//b", F::EmptySegment},
      {u"a\\\\b", F::EmptySegment},
      {u"a//", F::EmptySegment},
      {u"a./b", F::TrailingDotOrBlank},
      {u"a\\b.", F::TrailingDotOrBlank},
      {u"d..", F::TrailingDotOrBlank},
      {u"...", F::TrailingDotOrBlank},
      {u"ordner /datei", F::TrailingDotOrBlank},
      {u"datei.txt ", F::TrailingDotOrBlank},
      {u"NUL", F::DeviceName},
      {u"nul.sco", F::DeviceName},
      {u"Objekte/NUL.sco", F::DeviceName},
      {u"con/datei.txt", F::DeviceName},
      {u"a\\Prn.txt", F::DeviceName},
      {u"aux", F::DeviceName},
      {u"AUX .txt", F::DeviceName},
      {u"CONIN$", F::DeviceName},
      {u"conout$.log", F::DeviceName},
      {u"COM1", F::DeviceName},
      {u"com9.dat", F::DeviceName},
      {u"COM0/x", F::DeviceName},
      {u"lpt1.txt", F::DeviceName},
      {u"LPT9", F::DeviceName},
      {u"COM\u00B9.txt", F::DeviceName},
      {u"lpt\u00B2", F::DeviceName},
      {u"COM\u00B3/", F::DeviceName},
      {Text(u"gut.txt\0/../x", 13), F::ControlCharacter},
      {u"a\tb.txt", F::ControlCharacter},
      {u"zeile\nzwei", F::ControlCharacter},
      {u"a\x1F", F::ControlCharacter},
      {u"a<b", F::ReservedCharacter},
      {u"a>b", F::ReservedCharacter},
      {u"\"zitat\".txt", F::ReservedCharacter},
      {u"a|b", F::ReservedCharacter},
      {u"frage?.txt", F::ReservedCharacter},
      {u"ordner/*.txt", F::ReservedCharacter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(EntryNameForMessage(c.Name)));
    const EntryNameVerdict verdict = JudgeEntryName(c.Name);
    EXPECT_EQ(verdict.Fault, c.Fault);
    EXPECT_EQ(verdict.Reason.empty(), c.Fault == F::None);
  }
  EXPECT_EQ(ZipWindowsName(u"a/b/c/"), u"a\\b\\c\\");
}

// With a folder, the rule also judges the full path where the name lands:
// the system's limits for the path and for each name in it.
TEST(ZipArchive, EntryNamesAreJudgedWhereTheyLand) {
  TempFolder work;
  const Text base = work.Folder();
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "t/";
  const Text deepFile = TextFromUtf8(deep) + u"tief.txt";
  const Text longName(PathLimits().Segment + 1, u'n');
  struct Case {
    Text Name;
    EntryNameFault Fault;
  };
  const Case cases[] = {
      {u"a/b/c.txt", EntryNameFault::None},
      {u"a\\b\\", EntryNameFault::None},
      {deepFile, EntryNameFault::TooLong},
      {TextFromUtf8(deep), EntryNameFault::TooLong},
      {longName, EntryNameFault::TooLong},
      {u"ordner/" + longName + u"/x.txt", EntryNameFault::TooLong},
      {u"NUL.sco", EntryNameFault::DeviceName},  // the name's own faults first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(EntryNameForMessage(c.Name)));
    const EntryNameVerdict verdict = JudgeEntryName(c.Name, base);
    EXPECT_EQ(verdict.Fault, c.Fault);
    if (c.Fault == EntryNameFault::TooLong) {
      EXPECT_EQ(verdict.SystemError, kPathTooLongError);
      EXPECT_NE(verdict.Reason.find(u"länger, als das System zulässt"), Text::npos);
    }
  }
}

TEST(ZipArchive, HostileEntriesAreNotWrittenAnywhere) {
  TempFolder work;
  const std::string password = "geheim";
  std::vector<RawEntry> entries = {
      {"../flucht.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"..\\flucht2.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"sub/../../flucht3.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"/absolut.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"C:/laufwerk.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"strom.txt:versteckt", "x", ZIP_EM_TRAD_PKWARE},
      {"../ordner/", "", ZIP_EM_NONE},
      {"Objekte/NUL.sco", "x", ZIP_EM_TRAD_PKWARE},
      {"com1/", "", ZIP_EM_NONE},
      {"a//b.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"frage?.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"punkt./datei.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"gut.txt", "in Ordnung", ZIP_EM_TRAD_PKWARE},
  };
  fs::path archivePath = work.Path() / "feindlich.zip";
  WriteArchive(archivePath, entries, password);

  fs::path base = work.Path() / "a" / "b" / "ziel";
  fs::create_directories(base);
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(archivePath)).Ok());
  archive.SetPassword(TextFromUtf8(password));
  ASSERT_EQ(archive.Count(), entries.size());

  for (ZipExtractOptions options : {ZipExtractOptions{false, false}, ZipExtractOptions{true, true}}) {
    for (size_t i = 0; i + 1 < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].Name);
      EXPECT_FALSE(archive.Entry(i).SafeName);
      ZipResult result = archive.Extract(i, T(base), options);
      EXPECT_EQ(result.Status, ZipStatus::UnsafeName);
      EXPECT_FALSE(result.Message.empty());
#ifdef _WIN32
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
#endif
    }
    ASSERT_TRUE(archive.Extract(entries.size() - 1, T(base), options).Ok());
  }
  std::map<Text, std::string> expected = {
      {u"a", "<folder>"},
      {u"a/b", "<folder>"},
      {u"a/b/ziel", "<folder>"},
      {u"a/b/ziel/gut.txt", Fingerprint("in Ordnung")},
      {u"feindlich.zip", Fingerprint(ReadAll(archivePath))},
  };
  EXPECT_EQ(Tree(work.Path()), expected);
}

// How names with control characters reach the rule. A tab passes libzip's
// decoding as it stands and is refused. An embedded NUL byte, which libzip
// hands over as a blank (and which would cut a C string short), is read from
// the directory's counted name and refused as the control character it is:
// "gut.txt<NUL>/../x.txt", the same name flagged as UTF-8, and two names
// that differ only after the NUL ("a<NUL>x.txt" and "a<NUL>y.txt", which
// would otherwise become "a x.txt" and "a y.txt" or both "a"). (Other
// control bytes of a name without the UTF-8 flag are decoded as code page
// 437 symbols, and in a UTF-8 name they make libzip refuse the whole
// archive.)
TEST(ZipArchive, NamesWithControlCharactersReachTheRuleWhole) {
  TempFolder work;
  const std::string password = "geheim";
  // "#" stands for the NUL byte that no writer takes; it is put in below.
  const std::vector<RawEntry> entries = {
      {"gut.txt#/../x.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"grün.txt#/../y.txt", "x", ZIP_EM_TRAD_PKWARE, ZIP_FL_ENC_UTF_8},
      {"tab\there.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"a#x.txt", "x", ZIP_EM_TRAD_PKWARE},
      {"a#y.txt", "y", ZIP_EM_TRAD_PKWARE},
      {"danach.txt", "in Ordnung", ZIP_EM_TRAD_PKWARE},
  };
  const fs::path archivePath = work.Path() / "steuer.zip";
  WriteArchive(archivePath, entries, password);
  std::string bytes = ReadAll(archivePath);
  size_t patched = 0;
  for (const RawEntry& entry : entries) {
    const size_t mark = entry.Name.find('#');
    if (mark == std::string::npos) continue;
    for (size_t at = bytes.find(entry.Name); at != std::string::npos; at = bytes.find(entry.Name, at + 1)) {
      bytes[at + mark] = '\0';  // in the local header and in the directory
      ++patched;
    }
  }
  ASSERT_EQ(patched, 8u);
  WriteAll(archivePath, bytes);

  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(archivePath)).Ok());
  archive.SetPassword(TextFromUtf8(password));
  ASSERT_EQ(archive.Count(), 6u);
  EXPECT_EQ(archive.Entry(0).Name, Text(u"gut.txt\0/../x.txt", 17));
  EXPECT_EQ(archive.Entry(1).Name, Text(u"grün.txt\0/../y.txt", 18));
  EXPECT_EQ(archive.Entry(2).Name, u"tab\there.txt");
  EXPECT_EQ(archive.Entry(3).Name, Text(u"a\0x.txt", 7));
  EXPECT_EQ(archive.Entry(4).Name, Text(u"a\0y.txt", 7));
  const fs::path base = work.Path() / "a" / "ziel";
  fs::create_directories(base);
  for (size_t i : {0u, 1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(archive.Entry(i).SafeName);
    for (ZipExtractOptions options : {ZipExtractOptions{false, false}, ZipExtractOptions{true, true}}) {
      const ZipResult result = archive.Extract(i, T(base), options);
      EXPECT_EQ(result.Status, ZipStatus::UnsafeName);
    }
  }
  const ZipResult nul = archive.Extract(3, T(base));
  EXPECT_NE(nul.Message.find(u"\"a<00>x.txt\""), Text::npos) << TextToUtf8(nul.Message);
  EXPECT_NE(nul.Message.find(u"Steuerzeichen (Code 0)"), Text::npos);
  const ZipResult tab = archive.Extract(2, T(base));
  EXPECT_NE(tab.Message.find(u"\"tab<09>here.txt\""), Text::npos) << TextToUtf8(tab.Message);
  EXPECT_NE(tab.Message.find(u"Steuerzeichen (Code 9)"), Text::npos);
  ASSERT_TRUE(archive.Extract(5, T(base)).Ok());
  EXPECT_EQ(Tree(work.Path() / "a"), (std::map<Text, std::string>{{u"ziel", "<folder>"},
                                                                   {u"ziel/danach.txt", Fingerprint("in Ordnung")}}));
}

// Names no packer would write, which a damaged or hostile data file can
// still carry: folders nested far beyond what the file system takes, and
// an entry marked with an encryption method we cannot decode. Each gets
// its error; nothing crashes, nothing stays open (the sanitizer build
// reports leaked memory at exit).
TEST(ZipArchive, AbsurdlyDeepAndUndecodableEntriesFailCleanly) {
  TempFolder work;
  const std::string password = "geheim";
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "t/";
  deep += "tief.txt";
  std::vector<RawEntry> entries = {
      {deep, "x", ZIP_EM_TRAD_PKWARE},
      {"stark.txt", "stark verschlüsselt", ZIP_EM_TRAD_PKWARE},
  };
  fs::path archivePath = work.Path() / "seltsam.zip";
  WriteArchive(archivePath, entries, password);
  // Mark the second entry as strongly encrypted (flag bit 6 beside bit 0)
  // in its local header and its directory record.
  std::string bytes = ReadAll(archivePath);
  for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
    size_t at = bytes.rfind(signature);
    ASSERT_NE(at, std::string::npos);
    bytes[at + (signature[2] == '\x03' ? 6 : 8)] |= 0x40;
  }
  WriteAll(archivePath, bytes);

  fs::path base = work.Path() / "ziel";
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(archivePath)).Ok());
  archive.SetPassword(TextFromUtf8(password));
  ASSERT_EQ(archive.Count(), 2u);
  ZipExtractOptions create{true, true};

  ZipResult deepResult = archive.Extract(0, T(base), create);
  EXPECT_EQ(deepResult.Status, ZipStatus::UnsafeName);
  EXPECT_EQ(deepResult.SystemError, kPathTooLongError);
  EXPECT_NE(deepResult.Message.find(u"länger, als das System zulässt"), Text::npos);
  EXPECT_LT(deepResult.Message.size(), 400u);
  EXPECT_FALSE(fs::exists(base));

  for (int attempt = 0; attempt < 3; ++attempt) {
    ZipResult strong = archive.Extract(1, T(base), create);
    EXPECT_EQ(strong.Status, ZipStatus::Unsupported);
    EXPECT_NE(strong.Message.find(u"stark.txt"), Text::npos);
  }
  EXPECT_FALSE(fs::exists(base / "stark.txt"));
}

TEST(ZipArchive, DecodesCodePage437NamesAndUnencryptedEntries) {
  TempFolder work;
  fs::path archivePath = work.Path() / "alt.zip";
  // "Größe.txt" in code page 437, without the UTF-8 flag, as old DOS and
  // Windows packers wrote it.
  WriteArchive(archivePath, {{"Gr\x94\xe1" "e.txt", "Inhalt", ZIP_EM_NONE, ZIP_FL_ENC_CP437}}, "");
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(archivePath)).Ok());
  ASSERT_EQ(archive.Count(), 1u);
  EXPECT_EQ(archive.Entry(0).Name, u"Größe.txt");
  EXPECT_FALSE(archive.Entry(0).Encrypted);
  fs::path dest = work.Path() / "ziel";
  fs::create_directories(dest);
  ASSERT_TRUE(archive.Extract(0, T(dest)).Ok());
  EXPECT_EQ(ReadAll(dest / P(u"Größe.txt")), "Inhalt");
}

// A read-only archive has no table of its names (our libzip patch): a
// lookup by name scans the entries and finds what the table found.
TEST(ZipArchive, LibzipFindsNamesInAReadOnlyArchive) {
  TempFolder work;
  fs::path archivePath = work.Path() / "namen.zip";
  WriteArchive(archivePath, {{"a.txt", "1"}, {"ordner/b.txt", "2"}, {"ordner/", ""}, {"B.TXT", "3"}}, "");
  for (const int flags : {ZIP_RDONLY, ZIP_RDONLY | ZIP_CHECKCONS, 0}) {
    SCOPED_TRACE(flags);
    int code = 0;
    zip_t* archive = zip_open(archivePath.string().c_str(), flags, &code);
    ASSERT_NE(archive, nullptr) << code;
    EXPECT_EQ(zip_name_locate(archive, "a.txt", 0), 0);
    EXPECT_EQ(zip_name_locate(archive, "ordner/b.txt", 0), 1);
    EXPECT_EQ(zip_name_locate(archive, "ordner/", 0), 2);
    EXPECT_EQ(zip_name_locate(archive, "B.TXT", 0), 3);
    EXPECT_EQ(zip_name_locate(archive, "b.txt", ZIP_FL_NODIR), 1);
    EXPECT_EQ(zip_name_locate(archive, "b.txt", 0), -1);
    EXPECT_EQ(zip_error_code_zip(zip_get_error(archive)), ZIP_ER_NOENT);
    zip_discard(archive);
  }
}

// Our libzip patch: a read-only archive frees its entries' names on
// request, and its entries still read as before; any other archive keeps
// them (a table of names points into them).
TEST(ZipArchive, LibzipReleasesNamesOfAReadOnlyArchiveOnly) {
  TempFolder work;
  fs::path archivePath = work.Path() / "namen.zip";
  WriteArchive(archivePath, {{"a.txt", "eins"}, {"Gr\x94\xe1" "e.txt", "zwei", ZIP_EM_TRAD_PKWARE, ZIP_FL_ENC_CP437}},
               "pw");
  for (const int flags : {ZIP_RDONLY, ZIP_RDONLY | ZIP_CHECKCONS, 0}) {
    SCOPED_TRACE(flags);
    int code = 0;
    zip_t* archive = zip_open(archivePath.string().c_str(), flags, &code);
    ASSERT_NE(archive, nullptr) << code;
    const bool releases = flags == ZIP_RDONLY;
    EXPECT_EQ(zip_release_names(archive), releases ? 0 : -1);
    EXPECT_EQ(zip_error_code_zip(zip_get_error(archive)), releases ? ZIP_ER_OK : ZIP_ER_INVAL);
    EXPECT_STREQ(zip_get_name(archive, 0, 0), releases ? "" : "a.txt");
    EXPECT_STREQ(zip_get_name(archive, 1, ZIP_FL_ENC_GUESS), releases ? "" : "Gr\xc3\xb6\xc3\x9f" "e.txt");
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive, 1, 0, &st), 0);
    EXPECT_EQ(st.size, 4u);
    for (zip_uint64_t i = 0; i < 2; ++i) {
      zip_file_t* file = zip_fopen_index_encrypted(archive, i, 0, "pw");
      ASSERT_NE(file, nullptr);
      char data[16] = {};
      EXPECT_EQ(zip_fread(file, data, sizeof data), 4);
      EXPECT_STREQ(data, i == 0 ? "eins" : "zwei");
      zip_fclose(file);
    }
    zip_discard(archive);
  }
  // ZipArchive releases them once its list holds them.
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(archivePath)).Ok());
  EXPECT_EQ(archive.Entry(0).Name, u"a.txt");
  EXPECT_EQ(archive.Entry(1).Name, u"Größe.txt");
  archive.SetPassword(u"pw");
  ASSERT_TRUE(archive.Extract(1, work.Folder()).Ok());
  EXPECT_EQ(ReadAll(work.Path() / P(u"Größe.txt")), "zwei");
}

TEST(ZipArchive, AesEntriesWrittenByLibzipRoundTrip) {
  TempFolder work;
  fs::path archivePath = work.Path() / "aes.zip";
  std::string big(300000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  WriteArchive(archivePath, {{"klein.txt", "12345", ZIP_EM_AES_256}, {"gross.bin", big, ZIP_EM_AES_128}}, "pw");
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(T(archivePath)).Ok());
  archive.SetPassword(u"pw");
  for (size_t i = 0; i < 2; ++i) ASSERT_TRUE(archive.Extract(i, work.Folder()).Ok());
  EXPECT_EQ(ReadAll(work.Path() / "klein.txt"), "12345");
  EXPECT_EQ(ReadAll(work.Path() / "gross.bin"), big);
}

TEST(ZipArchive, MissingDamagedAndEmptyArchives) {
  TempFolder work;
  ZipArchive archive;

  ZipResult missing = archive.Open(T(work.Path() / "gibtsnicht.zip"));
  EXPECT_EQ(missing.Status, ZipStatus::OpenFailed);
  EXPECT_NE(missing.Message.find(u"gibtsnicht.zip"), Text::npos);
  EXPECT_FALSE(archive.IsOpen());
  EXPECT_EQ(archive.Count(), 0u);
  EXPECT_EQ(ZipTotalSize(T(work.Path() / "gibtsnicht.zip")), 0u);

  WriteAll(work.Path() / "text.zip", "Dies ist kein ZIP-Archiv, nur ein Text.\n");
  ZipResult notZip = archive.Open(T(work.Path() / "text.zip"));
  EXPECT_EQ(notZip.Status, ZipStatus::OpenFailed);
  EXPECT_EQ(notZip.ZipError, ZIP_ER_NOZIP);

  // Cut off in the middle: the directory at the end is gone.
  std::string whole = ReadAll(FixtureDir() / "zipcrypto.zip");
  WriteAll(work.Path() / "halb.zip", whole.substr(0, whole.size() / 2));
  EXPECT_EQ(archive.Open(T(work.Path() / "halb.zip")).Status, ZipStatus::OpenFailed);

  ZipResult closed = archive.Extract(0, work.Folder());
  EXPECT_EQ(closed.Status, ZipStatus::NotOpen);

  ASSERT_TRUE(archive.Open(T(FixtureDir() / "empty.zip")).Ok());
  EXPECT_TRUE(archive.IsOpen());
  EXPECT_EQ(archive.Count(), 0u);
  EXPECT_EQ(archive.TotalSize(), 0u);
  EXPECT_EQ(archive.Extract(0, work.Folder()).Status, ZipStatus::NotOpen);
}

// A ZIP64 archive whose directory declares an entry of 5 GiB (the data
// itself is a few bytes, so it cannot be extracted): the listing and the
// sum carry the full 64-bit sizes.
TEST(ZipArchive, ReportsSizesBeyondFourGigabytes) {
  std::string bytes;
  auto put16 = [&](uint32_t v) { bytes += char(v & 0xff), bytes += char((v >> 8) & 0xff); };
  auto put32 = [&](uint32_t v) { put16(v & 0xffff), put16(v >> 16); };
  auto put64 = [&](uint64_t v) { put32(uint32_t(v)), put32(uint32_t(v >> 32)); };
  const uint64_t huge = 5ull << 30;
  const std::string hugeName = "gross.bin", smallName = "klein.txt", smallData = "0123456789";
  const std::string hugeData(16, '\x55');
  std::string central;

  auto local = [&](const std::string& name, uint16_t method, uint32_t crc, bool zip64, uint64_t comp,
                   uint64_t size, const std::string& data) {
    size_t offset = bytes.size();
    put32(0x04034b50), put16(45), put16(0), put16(method), put16(0), put16(0x5921), put32(crc);
    put32(zip64 ? 0xffffffffu : uint32_t(comp)), put32(zip64 ? 0xffffffffu : uint32_t(size));
    put16(uint16_t(name.size())), put16(zip64 ? 20 : 0);
    bytes += name;
    if (zip64) put16(1), put16(16), put64(size), put64(comp);
    bytes += data;
    std::string saved;
    std::swap(saved, bytes);
    put32(0x02014b50), put16(45), put16(45), put16(0), put16(method), put16(0), put16(0x5921), put32(crc);
    put32(zip64 ? 0xffffffffu : uint32_t(comp)), put32(zip64 ? 0xffffffffu : uint32_t(size));
    put16(uint16_t(name.size())), put16(zip64 ? 20 : 0), put16(0), put16(0), put16(0), put32(0);
    put32(uint32_t(offset));
    bytes += name;
    if (zip64) put16(1), put16(16), put64(size), put64(comp);
    central += bytes;
    bytes = std::move(saved);
  };
  local(hugeName, 8, 0x12345678, true, hugeData.size(), huge, hugeData);
  local(smallName, 0, 0xa684c7c6, false, smallData.size(), smallData.size(), smallData);
  size_t centralOffset = bytes.size();
  bytes += central;
  put32(0x06054b50), put16(0), put16(0), put16(2), put16(2), put32(uint32_t(central.size()));
  put32(uint32_t(centralOffset)), put16(0);

  TempFolder work;
  WriteAll(work.Path() / "zip64.zip", bytes);
  ZipArchive archive;
  ZipResult opened = archive.Open(T(work.Path() / "zip64.zip"));
  ASSERT_TRUE(opened.Ok()) << TextToUtf8(opened.Message);
  ASSERT_EQ(archive.Count(), 2u);
  EXPECT_EQ(archive.Entry(0).Size, huge);
  EXPECT_EQ(archive.TotalSize(), huge + smallData.size());

  fs::path dest = work.Path() / "ziel";
  fs::create_directories(dest);
  ASSERT_TRUE(archive.Extract(1, T(dest)).Ok());
  EXPECT_EQ(ReadAll(dest / "klein.txt"), smallData);
  EXPECT_EQ(archive.Extract(0, T(dest)).Status, ZipStatus::DataError);
  EXPECT_FALSE(fs::exists(dest / "gross.bin"));
  EXPECT_EQ(Tree(dest).size(), 1u);
}

// The pool's size follows the work: workers on three quarters of the cores
// at most, two for files of a few kilobytes whatever the cores (their
// creation in the file system is what takes the time, one at a time), more
// for large files and much data, never more than eight, and one for a small
// archive.
TEST(ExtractionWorkers, SizedByTheWork) {
  constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
  struct Case {
    unsigned cores;
    uint64_t files;
    uint64_t bytes;
    unsigned workers;
  } const cases[] = {
      {15, 50000, 98 * MiB, 2},  // many small files: two on any machine
      {2, 50000, 98 * MiB, 2},
      {1, 50000, 98 * MiB, 1},
      {15, 3000, 1 * GiB, 7},    // files of 350 KiB: 2 + 350 / 64
      {8, 3000, 1 * GiB, 6},     // ... on three quarters of the cores
      {4, 3000, 1 * GiB, 3},
      {2, 3000, 1 * GiB, 2},
      {64, 100, 10 * GiB, 8},    // at most eight
      {15, 10, 20 * MiB, 1},     // large files, little data: 32 MiB per worker
      {15, 40, 100 * MiB, 4},
      {15, 1, 1 * GiB, 1},       // one file: one worker
      {15, 0, 0, 1},             // nothing to extract
      {0, 3000, 1 * GiB, 1},     // no core count known
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SizedWorkerCount(c.cores, c.files, c.bytes), c.workers)
        << c.cores << " cores, " << c.files << " files, " << c.bytes << " bytes";
  }
}

// The cores are those this process may run on now, as taskset or a job
// object limits them, not those the machine has.
TEST(ExtractionWorkers, FollowTheCoresTheProcessMayRunOn) {
  const unsigned before = UsableCores();
  ASSERT_GE(before, 1u);
#ifdef _WIN32
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const DWORD_PTR lowest = process & (~process + 1);
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), lowest));
  const unsigned limited = UsableCores();
  SetProcessAffinityMask(GetCurrentProcess(), process);
#else
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const unsigned limited = UsableCores();
  sched_setaffinity(0, sizeof(all), &all);
#endif
  EXPECT_EQ(limited, 1u);
  EXPECT_EQ(UsableCores(), before);
  EXPECT_EQ(SizedWorkerCount(limited, 3000, 1024ull * 1024 * 1024), 1u);
}

}  // namespace
