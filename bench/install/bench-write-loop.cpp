// The floor for writing an add-on's files under the same Windows layer: a
// bare loop of CreateFileW, WriteFile and CloseHandle that writes files of
// the given names and sizes, with no archive, no check and no record, each
// folder made once with CreateDirectoryW. bench/install/run sets the
// installation's time beside it.
//
//   bench-write-loop LIST_FILE DESTINATION_FOLDER
//
// LIST_FILE holds one line per file, "SIZE PATH" (PATH relative, UTF-8, "/"
// separators, folders before their files as find lists them); it is read
// before the clock starts. Prints the files, bytes and seconds=.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "Text.h"

namespace {

struct FileToWrite {
  std::wstring Path;
  unsigned long long Size = 0;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-write-loop LIST_FILE DESTINATION_FOLDER\n");
    return 2;
  }
  std::wstring destination = argv[2];
  if (destination.empty() || destination.back() != L'\\') destination += L'\\';

  std::vector<FileToWrite> files;
  std::vector<std::wstring> folders;
  std::unordered_set<std::wstring> seen;
  unsigned long long bytes = 0;
  {
    std::ifstream list(argv[1], std::ios::binary);
    std::string line;
    while (std::getline(list, line)) {
      const size_t blank = line.find(' ');
      if (blank == std::string::npos) continue;
      FileToWrite file;
      file.Size = std::stoull(line.substr(0, blank));
      std::wstring relative = W(TextFromUtf8(line.substr(blank + 1)));
      for (wchar_t& c : relative) {
        if (c == L'/') c = L'\\';
      }
      // Every folder on the way, outermost first, once.
      for (size_t cut = relative.find(L'\\'); cut != std::wstring::npos; cut = relative.find(L'\\', cut + 1)) {
        std::wstring folder = destination + relative.substr(0, cut);
        if (seen.insert(folder).second) folders.push_back(folder);
      }
      file.Path = destination + relative;
      bytes += file.Size;
      files.push_back(std::move(file));
    }
  }
  std::vector<char> buffer(1 << 20);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<char>('a' + i % 26);

  const auto start = std::chrono::steady_clock::now();
  for (const std::wstring& folder : folders) CreateDirectoryW(folder.c_str(), nullptr);
  for (const FileToWrite& file : files) {
    HANDLE handle =
        CreateFileW(file.Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "bench-write-loop: cannot create a file (error %lu)\n", GetLastError());
      return 1;
    }
    unsigned long long left = file.Size;
    while (left > 0) {
      const DWORD chunk = static_cast<DWORD>(left < buffer.size() ? left : buffer.size());
      DWORD written = 0;
      if (!WriteFile(handle, buffer.data(), chunk, &written, nullptr) || written != chunk) {
        std::fprintf(stderr, "bench-write-loop: cannot write (error %lu)\n", GetLastError());
        CloseHandle(handle);
        return 1;
      }
      left -= written;
    }
    CloseHandle(handle);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("write loop: %zu files, %llu bytes, %zu folders in %.3f s\n", files.size(), bytes, folders.size(),
              seconds);
  std::printf("seconds=%.3f\n", seconds);
  return 0;
}
