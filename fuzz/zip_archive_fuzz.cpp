// Feeds arbitrary bytes to the archive layer as a data file on disk, extracts
// every entry it lists and holds the layer to what it promises:
//   - nothing is written outside the destination folder, and a name that
//     would leave it or that Windows would not take as it stands (absolute,
//     colon, control or reserved character, "..", "." or empty segment, a
//     segment ending in a dot or blank, a device name, a path too long) is
//     refused;
//   - a failed entry leaves no temporary file behind, and a file extracted
//     before stays as it was;
//   - an extracted file has exactly the entry's listed size;
//   - every failure carries a message.
// A broken promise aborts with a line that names it, so libFuzzer keeps the
// input.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "system/DebugLog.h"
#include "archive/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

// The seeds that fuzz/run-short packs use the same password.
const Text kPassword = u"Fuzz-Kennwort-2026!";

// Entries listed larger than this are not extracted: the run stays fast and
// the disk stays small. The listed size is what the layer checks the data
// against, so a smaller entry whose data runs on is still caught.
constexpr uint64_t kLargestExtracted = 1u << 20;

// The destination sits this many folders below the private folder, so that
// a file escaping with a few ".." segments still lands where the final walk
// sees it.
constexpr int kNesting = 4;

void Quiet(int32_t, int32_t, const Text&) {}

[[noreturn]] void Broken(const char* promise, const std::string& detail) {
  std::fprintf(stderr, "\n*** archive layer: %s\n    %s\n", promise, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The private folder of this process, made once and removed when the
// fuzzer ends normally (a crash leaves it behind). It lies below
// ZIP_ARCHIVE_FUZZ_TMP when that is set (fuzz/run-short removes that folder
// after the run), else in memory-backed storage where there is some. Kept in
// a plain pointer so that it outlives every exit handler.
const std::string* privateRoot = nullptr;

const std::string& Root() {
  if (privateRoot) return *privateRoot;
  struct stat st;
  const char* chosen = std::getenv("ZIP_ARCHIVE_FUZZ_TMP");
  const char* tmp = std::getenv("TMPDIR");
  const std::string base =
      chosen && *chosen ? chosen
      : (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0)
          ? "/dev/shm"
          : (tmp && *tmp ? tmp : "/tmp");
  std::string pattern = base + "/zip-archive-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  // The walk compares the paths it builds with lexically normal ones.
  privateRoot = new std::string(fs::path(pattern).lexically_normal().string());
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(*privateRoot, ignored);
  });
  return *privateRoot;
}

// Windows takes such a segment for a device: the text before its first dot,
// without the blanks at its end, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, or
// COM or LPT with a digit or a superscript 1, 2 or 3, in any letter case.
bool IsDeviceSegment(const std::string& segment) {
  std::string stem = segment.substr(0, segment.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* name : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (stem == name) return true;
  }
  if (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0) return false;
  const std::string rest = stem.substr(3);
  return (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') || rest == "\xC2\xB9" || rest == "\xC2\xB2" ||
         rest == "\xC2\xB3";
}

// The layer's rule for names it must refuse ("/" and "\" both separate, a
// last separator marks a folder entry): empty; beginning with a separator;
// holding a colon, a control character or one of < > " | ? *; a segment
// that is "..", ".", empty, ends in a dot or a blank, or names a device;
// and a name whose path below the destination is longer than the system
// takes (PATH_MAX - 1 bytes, NAME_MAX bytes for one segment).
bool MustBeRefused(const std::string& name, const std::string& dest) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return true;
  if (name.find_first_of(":<>\"|?*") != std::string::npos) return true;
  for (unsigned char c : name) {
    if (c < 0x20) return true;
  }
  const bool folder = name.back() == '/' || name.back() == '\\';
  const size_t end = folder ? name.size() - 1 : name.size();
  for (size_t start = 0; start <= end;) {
    size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string::npos || stop > end) stop = end;
    const std::string segment = name.substr(start, stop - start);
    if (segment == ".." || segment == "." || segment.empty()) return true;
    if (segment.back() == '.' || segment.back() == ' ') return true;
    if (IsDeviceSegment(segment)) return true;
    if (segment.size() > NAME_MAX) return true;
    start = stop + 1;
  }
  return dest.size() + 1 + end > PATH_MAX - 1;
}

// Where an entry lands with KeepFolders: below the destination under its
// whole stored name, either separator taken as a folder boundary.
std::string Target(const std::string& dest, std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return fs::path(dest + "/" + name).lexically_normal().string();
}

std::string Describe(const ZipEntry& entry, size_t index, const ZipResult& result) {
  return "entry " + std::to_string(index) + " " + Quoted(TextToUtf8(entry.Name)) + " (listed " +
         std::to_string(entry.Size) + " bytes): status " + std::to_string(static_cast<int>(result.Status)) +
         ", zip error " + std::to_string(result.ZipError) + ", message " + Quoted(TextToUtf8(result.Message));
}

// Extracts every entry and checks each one right away; returns every file
// that came out, with the size its last extraction gave it.
std::map<std::string, uint64_t> ExtractAll(const std::string& input, const std::string& dest) {
  std::map<std::string, uint64_t> written;
  ZipArchive archive;
  const ZipResult opened = archive.Open(TextFromUtf8(input));
  if (!opened) {
    if (opened.Message.empty()) {
      Broken("a failed Open carries a message", "status " + std::to_string(static_cast<int>(opened.Status)));
    }
    if (archive.IsOpen() || archive.Count() != 0) {
      Broken("a failed Open leaves the archive closed and empty", std::to_string(archive.Count()) + " entries");
    }
    return written;
  }
  archive.SetPassword(kPassword);

  ZipExtractOptions options;
  options.KeepFolders = true;
  options.CreateFolders = true;
  const Text base = TextFromUtf8(dest);
  for (size_t i = 0; i < archive.Count(); ++i) {
    const ZipEntry entry = archive.Entry(i);
    if (entry.Size > kLargestExtracted) continue;
    const std::string name = TextToUtf8(entry.Name);
    const ZipResult result = archive.Extract(i, base, options);
    if (MustBeRefused(name, dest) && result.Status != ZipStatus::UnsafeName) {
      Broken("a name that leaves the destination is refused", Describe(entry, i, result));
    }
    if (!result) {
      if (result.Message.empty()) Broken("a failed Extract carries a message", Describe(entry, i, result));
      continue;
    }
    const std::string target = Target(dest, name);
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) {
      Broken("a successful Extract leaves the entry at its place", Describe(entry, i, result));
    }
    if (entry.IsFolder) {
      if (!S_ISDIR(st.st_mode)) Broken("an extracted folder entry is a folder", Describe(entry, i, result));
      continue;
    }
    if (!S_ISREG(st.st_mode)) Broken("an extracted file is a plain file", Describe(entry, i, result));
    if (static_cast<uint64_t>(st.st_size) != entry.Size) {
      Broken("an extracted file has the entry's listed size",
             Describe(entry, i, result) + "; on disk " + std::to_string(st.st_size) + " bytes");
    }
    written[target] = entry.Size;
  }

  const ZipResult beyond = archive.Extract(archive.Count(), base, options);
  if (beyond.Status != ZipStatus::NotOpen || beyond.Message.empty()) {
    Broken("an index beyond the entries is refused with a message",
           "status " + std::to_string(static_cast<int>(beyond.Status)));
  }
  return written;
}

bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path[folder.size()] == '/' && path.compare(0, folder.size(), folder) == 0;
}

// Every item below Folder with its own (not followed) details. Each folder
// is opened once and its items are looked at relative to it, and only plain
// strings are built: a tree thousands of folders deep costs about its size,
// not its size times its depth.
void Walk(const std::string& folder, const std::function<void(const std::string&, const struct stat&)>& visit) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (!dir) {
    if (fd >= 0) close(fd);
    Broken("the private folder can be walked", Quoted(folder) + ": " + std::strerror(errno));
  }
  std::vector<std::string> subfolders;
  while (const dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    const std::string path = folder + "/" + item->d_name;
    struct stat st;
    if (fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Broken("the private folder can be walked", Quoted(path) + ": " + std::strerror(errno));
    }
    visit(path, st);
    if (S_ISDIR(st.st_mode)) subfolders.push_back(path);
  }
  closedir(dir);
  for (const std::string& path : subfolders) Walk(path, visit);
}

// Walks the whole private folder: it may hold the input file, the chain of
// folders down to the destination and, in the destination, folders and the
// files that were extracted, each with the size it came out with.
void CheckTree(const std::string& root, const std::string& input, const std::string& dest,
               const std::map<std::string, uint64_t>& written) {
  size_t files = 0;
  Walk(root, [&](const std::string& path, const struct stat& st) {
    if (path == input && S_ISREG(st.st_mode)) return;
    if ((path == dest || Below(dest, path)) && S_ISDIR(st.st_mode)) return;  // the chain down
    if (!Below(path, dest)) Broken("nothing is written outside the destination", Quoted(path));
    if (S_ISDIR(st.st_mode)) return;
    if (!S_ISREG(st.st_mode)) Broken("only folders and plain files are made", Quoted(path));
    auto found = written.find(path);
    if (found == written.end()) {
      const bool temporary = path.size() >= 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
      Broken(temporary ? "a failed entry leaves no temporary file behind"
                       : "only the extracted entries' files are made",
             Quoted(path));
    }
    if (static_cast<uint64_t>(st.st_size) != found->second) {
      Broken("a later entry does not change a file extracted before",
             Quoted(path) + ": " + std::to_string(st.st_size) + " bytes, extracted with " +
                 std::to_string(found->second));
    }
    ++files;
  });
  if (files != written.size()) {
    Broken("a later entry does not remove a file extracted before",
           std::to_string(written.size() - files) + " of " + std::to_string(written.size()) + " files gone");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DebugLog = Quiet;
  const std::string& root = Root();
  const std::string input = root + "/input.zip";
  const std::string top = root + "/n";
  std::string dest = top;
  for (int i = 1; i < kNesting; ++i) dest += "/n";
  dest += "/dest";

  FILE* f = std::fopen(input.c_str(), "wb");
  if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror("writing the input file");
    std::abort();
  }
  std::error_code error;
  if (!fs::create_directories(dest, error)) {
    std::fprintf(stderr, "cannot make %s: %s\n", dest.c_str(), error.message().c_str());
    std::abort();
  }

  const std::map<std::string, uint64_t> written = ExtractAll(input, dest);
  CheckTree(root, input, dest, written);

  fs::remove_all(top, error);
  fs::remove(input, error);
  return 0;
}
