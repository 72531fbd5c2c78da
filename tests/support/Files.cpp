/*
 * Makes, fills, reads, compares and removes files and folder trees for the tests with Win32 calls.
 * ScratchFolder ties a folder to an object's lifetime and leaves the cleanup to RemoveTree.
 * Failures show in different ways: ScratchFolder and WriteBytes throw, ReadBytes returns a marker
 * text, and MakeFolder and RemoveTree stay silent. Folder links get special care: MakeFolderLink
 * picks its method by whether UnixName gives a result, and RemoveTree does not enter a link.
 */
#include "support/Files.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace testsupport {

namespace {

// Stops at three characters so that a drive root such as "C:\" keeps its backslash, without which
// it would mean the drive's current folder.
Text WithoutBackslash(Text Path) {
  while (Path.size() > 3 && Path.back() == u'\\') Path.pop_back();
  return Path;
}

// Root and Relative are joined without a separator, so each must be empty or end with a backslash;
// the recursion keeps this by adding one to every folder name.
void Snapshot(const Text& Root, const Text& Relative, Tree& Out) {
  WIN32_FIND_DATAW data;
  win::UniqueFindHandle find(FindFirstFileW(W(Root + Relative + u"*"), &data));
  if (!find) return;
  do {
    const Text name = FromW(data.cFileName);
    if (name == u"." || name == u"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Recorded before going down, so an empty folder, or one that cannot be listed, still shows
      // up.
      Out[Relative + name + u"\\"] = "<folder>";
      Snapshot(Root, Relative + name + u"\\", Out);
    } else {
      // A read-only file holding "x" is recorded as "<ro>x".
      Out[Relative + name] =
          ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? "<ro>" : "") + ReadBytes(Root + Relative + name);
    }
  } while (FindNextFileW(find.Get(), &data));
}

}  // namespace

ScratchFolder::ScratchFolder(const Text& Prefix) {
  // Shared by all objects of the process; together with the process id it keeps names apart. The
  // first folder of process 1234 ends in "1234-1\".
  static std::atomic<unsigned> counter{0};
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH, temp);
  for (;;) {
    path_ = FromW(temp) + Prefix + UIntToText(GetCurrentProcessId()) + u"-" + UIntToText(++counter) + u"\\";
    if (CreateDirectoryW(W(path_), nullptr)) break;
    // A folder left by an earlier process with the same id only costs another round with the next
    // number. Any other error would repeat forever, so it throws.
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot create " + U8(path_));
  }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::wstring ScratchFolder::Wide() const { return W(path_); }

bool IsFile(const Text& Path) {
  const DWORD a = GetFileAttributesW(W(Path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFolder(const Text& Path) {
  const DWORD a = GetFileAttributesW(W(Path));
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void MakeFolder(const Text& Path) { CreateDirectoryW(W(Path), nullptr); }

void MakeFolders(const Text& Path) {
  // The search starts behind "C:\". For "C:\a\b" the loop makes "C:\a", and the call after it
  // makes the last level, which has no backslash behind it.
  for (size_t slash = Path.find(u'\\', 3); slash != Text::npos; slash = Path.find(u'\\', slash + 1)) {
    MakeFolder(Path.substr(0, slash));
  }
  MakeFolder(Path);
}

void WriteBytes(const Text& Path, const std::string& Bytes) {
  win::UniqueHandle file(CreateFileW(W(Path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot create " + U8(Path));
  DWORD written = 0;
  // Without bytes there is nothing to write: CREATE_ALWAYS has already left an empty file.
  if (!Bytes.empty() &&
      (!WriteFile(file.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) ||
       written != Bytes.size()))
    throw std::runtime_error("cannot write " + U8(Path));
}

std::string ReadBytes(const Text& Path) {
  // Sharing for writing lets a file be read while another handle still has it open for writing.
  win::UniqueHandle file(CreateFileW(W(Path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return "<missing>";
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  return bytes;
}

void RemoveTree(const Text& Folder) {
  const Text folder = WithoutBackslash(Folder);
  const DWORD attributes = GetFileAttributesW(W(folder));
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Listing a link would list its target, and the loop would then delete files outside the tree.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW data;
    win::UniqueFindHandle find(FindFirstFileW(W(folder + u"\\*"), &data));
    if (find) {
      do {
        const Text name = FromW(data.cFileName);
        if (name == u"." || name == u"..") continue;
        const Text path = folder + u"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(path);
        } else {
          // DeleteFileW refuses read-only files, so the attribute is cleared first.
          SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(W(path));
        }
      } while (FindNextFileW(find.Get(), &data));
    }
  }
  // Reached for links as well as for emptied folders. RemoveDirectoryW removes a link without
  // touching its target, but a real folder only when nothing is left in it.
  SetFileAttributesW(W(folder), FILE_ATTRIBUTE_NORMAL);
  if (!RemoveDirectoryW(W(folder))) DeleteFileW(W(folder));  // a link that stands for a folder
}

Tree SnapshotTree(const Text& Root) {
  Tree out;
  Snapshot(Root.empty() || Root.back() == u'\\' ? Root : Root + u"\\", u"", out);
  return out;
}

std::string U8(const Text& T) { return TextToUtf8(T); }

std::string UnixName(const Text& Path) {
  using Fn = char*(CDECL*)(LPCWSTR);
  // Only Wine's kernel32 exports this function, so a null pointer means real Windows.
  const auto fn = reinterpret_cast<Fn>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name"));
  if (!fn) return std::string();
  char* name = fn(W(Path));
  if (!name) return std::string();
  std::string result(name);
  // Wine allocates the name on the process heap and leaves freeing it to the caller, hence the
  // copy first.
  HeapFree(GetProcessHeap(), 0, name);
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

bool MakeFolderLink(const Text& Link, const Text& Target) {
  // Success is judged by what is on the disk. GetFileAttributesW describes the link itself, not
  // its target, so the reparse flag tells a link from a plain folder.
  const auto made = [&] {
    const DWORD attributes = GetFileAttributesW(W(Link));
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  const std::string target = UnixName(Target), link = UnixName(Link);
  if (target.empty() || link.empty())
    return CreateSymbolicLinkW(W(Link), W(Target), SYMBOLIC_LINK_FLAG_DIRECTORY) && made();
  // Wine starts Unix programs too; the handle of one may be signalled
  // before it has finished, so the link is waited for.
  Text commandLine = u"Z:\\bin\\ln -s \"" + TextFromUtf8(target) + u"\" \"" + TextFromUtf8(link) + u"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may change the command line in place, so it needs a writable buffer;
  // commandLine is a local, non-const text for that reason.
  if (!CreateProcessW(L"Z:\\bin\\ln", const_cast<wchar_t*>(W(commandLine)), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  // Waits up to about ten seconds (1000 times 10 ms); the final check decides the result.
  for (int i = 0; i < 1000 && !made(); ++i) Sleep(10);
  return made();
}

}  // namespace testsupport
