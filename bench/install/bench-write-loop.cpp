// The floor for writing an add-on's files: a bare loop that creates, writes
// and closes files of the given names and sizes, with no archive, no check
// and no record, each folder made once. On Windows (and so under Wine) it
// uses CreateFileW, WriteFile and CloseHandle; natively open, write and
// close. bench/install/run sets the installation's time beside the Windows
// loop, and the two loops side by side show what every file costs under
// Wine.
//
//   bench-write-loop LIST_FILE DESTINATION_FOLDER
//
// LIST_FILE holds one line per file, "SIZE PATH" (PATH relative, UTF-8, "/"
// separators, folders before their files as find lists them); it is read
// before the clock starts. DESTINATION_FOLDER must hold none of the files:
// every file is created as a new one, as the installation creates its files
// in a folder where nothing is (under Wine, replacing a file that is not
// there, CREATE_ALWAYS, costs some 45 microseconds more per file than
// CREATE_NEW). Prints the files, bytes and seconds=.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "text/Text.h"
#ifdef _WIN32
#include "text/Text.win.h"
#endif

namespace {

#ifdef _WIN32
using PathString = std::wstring;
constexpr wchar_t kSeparator = L'\\';
PathString FromList(const std::string& Utf8) {
  PathString path = W(TextFromUtf8(Utf8));
  for (wchar_t& c : path) {
    if (c == L'/') c = kSeparator;
  }
  return path;
}
unsigned long LastError() { return GetLastError(); }

void MakeFolder(const PathString& Folder) { CreateDirectoryW(Folder.c_str(), nullptr); }

// One open output file of the loop; closed when it goes.
class LoopFile {
 public:
  LoopFile() = default;
  LoopFile(const LoopFile&) = delete;
  LoopFile& operator=(const LoopFile&) = delete;
  bool Create(const PathString& Path) {
    handle_ = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  bool Write(const char* Data, size_t Size) {
    DWORD written = 0;
    return WriteFile(handle_, Data, static_cast<DWORD>(Size), &written, nullptr) && written == Size;
  }
  ~LoopFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
#else
using PathString = std::string;
constexpr char kSeparator = '/';
PathString FromList(const std::string& Utf8) { return Utf8; }
unsigned long LastError() { return static_cast<unsigned long>(errno); }

void MakeFolder(const PathString& Folder) { mkdir(Folder.c_str(), 0755); }

class LoopFile {
 public:
  LoopFile() = default;
  LoopFile(const LoopFile&) = delete;
  LoopFile& operator=(const LoopFile&) = delete;
  bool Create(const PathString& Path) {
    fd_ = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }
  bool Write(const char* Data, size_t Size) { return write(fd_, Data, Size) == static_cast<ssize_t>(Size); }
  ~LoopFile() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};
#endif

struct FileToWrite {
  PathString Path;
  unsigned long long Size = 0;
};

int Run(const PathString& ListFile, PathString Destination, unsigned Threads) {
  if (Destination.empty() || Destination.back() != kSeparator) Destination += kSeparator;

  std::vector<FileToWrite> files;
  std::vector<PathString> folders;
  std::unordered_set<PathString> seen;
  unsigned long long bytes = 0;
  {
    std::ifstream list(ListFile.c_str(), std::ios::binary);
    std::string line;
    while (std::getline(list, line)) {
      const size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      FileToWrite file;
      file.Size = std::stoull(line.substr(0, blank));
      const PathString relative = FromList(line.substr(blank + 1));
      // Every folder on the way, outermost first, once.
      for (size_t cut = relative.find(kSeparator); cut != PathString::npos; cut = relative.find(kSeparator, cut + 1)) {
        PathString folder = Destination + relative.substr(0, cut);
        if (seen.insert(folder).second) folders.push_back(folder);
      }
      file.Path = Destination + relative;
      bytes += file.Size;
      files.push_back(std::move(file));
    }
  }
  std::vector<char> buffer(1 << 20);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 26);

  // Writes one file; false (with the reason on stderr) when it fails.
  const auto writeFile = [&buffer](const FileToWrite& file) {
    LoopFile output;
    if (!output.Create(file.Path)) {
      std::fprintf(stderr, "bench-write-loop: cannot create a file (error %lu)\n", LastError());
      return false;
    }
    unsigned long long left = file.Size;
    while (left > 0) {
      const size_t chunk = static_cast<size_t>(left < buffer.size() ? left : buffer.size());
      if (!output.Write(buffer.data(), chunk)) {
        std::fprintf(stderr, "bench-write-loop: cannot write (error %lu)\n", LastError());
        return false;
      }
      left -= chunk;
    }
    return true;
  };

  const auto start = std::chrono::steady_clock::now();
  for (const PathString& folder : folders) MakeFolder(folder);
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (size_t i = next++; i < files.size() && !failed; i = next++) {
      if (!writeFile(files[i])) failed = true;
    }
  };
  if (Threads <= 1) {
    work();
  } else {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < Threads; ++t) threads.emplace_back(work);
    for (std::thread& thread : threads) thread.join();
  }
  if (failed) return 1;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("write loop: %zu files, %llu bytes, %zu folders, %u thread(s) in %.3f s\n", files.size(), bytes,
              folders.size(), Threads, seconds);
  std::printf("seconds=%.3f\n", seconds);
  return 0;
}

// Whether the argument Arg is the ASCII text Name.
template <typename Char>
bool SameAscii(const Char* Arg, const char* Name) {
  for (; *Arg && *Name; ++Arg, ++Name) {
    if (*Arg != static_cast<Char>(*Name)) return false;
  }
  return *Arg == 0 && *Name == 0;
}

unsigned long Number(const char* Arg) { return std::strtoul(Arg, nullptr, 10); }
unsigned long Number(const wchar_t* Arg) { return std::wcstoul(Arg, nullptr, 10); }

int Usage() {
  std::fprintf(stderr, "usage: bench-write-loop [--threads N] LIST_FILE DESTINATION_FOLDER\n");
  return 2;
}

// The command line, in the system's own characters.
template <typename Char>
int RunCommandLine(int argc, Char** argv) {
  unsigned long threads = 1;
  int first = 1;
  if (argc == 5 && SameAscii(argv[1], "--threads")) {
    threads = Number(argv[2]);
    if (threads == 0 || threads > 256) return Usage();
    first = 3;
  } else if (argc != 3) {
    return Usage();
  }
  return Run(argv[first], argv[first + 1], static_cast<unsigned>(threads));
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return RunCommandLine(argc, argv); }
#else
int main(int argc, char** argv) { return RunCommandLine(argc, argv); }
#endif
