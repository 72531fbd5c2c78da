// Helpers of the uninstall script and replay tests: a scratch folder on the
// real file system, file helpers, snapshots of a folder tree and of a
// registry tree, and a view that records what the replay shows.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "Text.h"
#include "WinHandle.h"
#include "uSetupUninstall.h"

namespace replaytest {

using uninstall::UninstallView;

// False for a missing path as well as for a folder, so a false result alone does not show that a
// folder is there.
inline bool IsFile(const Text& path) {
  const DWORD a = GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

inline bool IsFolder(const Text& path) {
  const DWORD a = GetFileAttributesW(W(path));
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included; without the first test a
  // missing path would pass as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

inline void WriteBytes(const Text& path, const std::string& bytes) {
  // Replaces existing content. The parent folder must exist already, since CreateFileW creates no
  // folders.
  UniqueHandle file(CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot create " + TextToUtf8(path));
  DWORD written = 0;
  // Empty content skips the write and leaves a file of length zero.
  if (!bytes.empty() && !WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    throw std::runtime_error("cannot write " + TextToUtf8(path));
}

inline std::string ReadBytes(const Text& path) {
  // Sharing write access allows reading a file that another handle still has open for writing, if
  // that handle shares reading.
  UniqueHandle file(CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot open " + TextToUtf8(path));
  std::string bytes;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  return bytes;
}

// Creates one level only. Failure is ignored, so an existing folder is fine.
inline void MakeFolder(const Text& path) { CreateDirectoryW(W(path), nullptr); }

// Removes a tree, read-only files included.
inline void RemoveTree(const Text& folder) {
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(W(folder + u"\\*"), &data));
  if (find) {
    do {
      const Text name = FromW(data.cFileName);
      // Following these two entries would recurse into the same folder or climb to its parent.
      if (name == u"." || name == u"..") continue;
      const Text path = folder + u"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        // DeleteFileW refuses a file with the read-only attribute.
        SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(W(path));
      }
    } while (FindNextFileW(find.Get(), &data));
  }
  // The open search keeps the folder in use, so it has to end before RemoveDirectoryW.
  find.Reset();
  SetFileAttributesW(W(folder), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(W(folder));
}

// A fresh folder under the temp folder, removed with everything in it.
// Path() ends with a backslash.
class ScratchFolder {
 public:
  ScratchFolder() {
    // Shared by all instances in the process; together with the process id it gives names such as
    // "replay-1234-1\", then "replay-1234-2\".
    static unsigned counter = 0;
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    // A name left over from an earlier process with the same id is skipped by counting on; other
    // errors end the loop.
    do {
      path_ = FromW(temp) + u"replay-" + UIntToText(GetCurrentProcessId()) + u"-" + UIntToText(++counter) + u"\\";
    } while (!CreateDirectoryW(W(path_), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
  }
  // RemoveTree adds its own backslash, so the closing one is cut off.
  ~ScratchFolder() { RemoveTree(path_.substr(0, path_.size() - 1)); }
  // A copy would remove the folder while the other object still uses it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const Text& Path() const { return path_; }
  Text operator/(const Text& relative) const { return path_ + relative; }

 private:
  Text path_;
};

// Every folder and file below root (relative paths; folders end with "\"),
// with each file's content and read-only flag.
inline void SnapshotTree(const Text& root, const Text& relative, std::map<Text, std::string>& out) {
  // Paths are joined without separators, so root must end with a backslash and relative must be
  // empty or end with one: "C:\t\" and "a\" search "C:\t\a\*".
  WIN32_FIND_DATAW data;
  UniqueFindHandle find(FindFirstFileW(W(root + relative + u"*"), &data));
  if (!find) return;
  do {
    const Text name = FromW(data.cFileName);
    if (name == u"." || name == u"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Gives the folder an entry of its own, so that empty folders count when snapshots are
      // compared.
      out[relative + name + u"\\"] = "<folder>";
      SnapshotTree(root, relative + name + u"\\", out);
    } else {
      out[relative + name] = ((data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? "<ro>" : "") +
                             ReadBytes(root + relative + name);
    }
  } while (FindNextFileW(find.Get(), &data));
}

// The map is sorted by path, so two snapshots compare equal whatever order the file system lists
// entries in.
inline std::map<Text, std::string> SnapshotTree(const Text& root) {
  std::map<Text, std::string> out;
  SnapshotTree(root, u"", out);
  return out;
}

// HKLM in the 32-bit view, where the registry functions work.
constexpr REGSAM kView32 = KEY_WOW64_32KEY;

// The path is relative to HKLM and has no leading backslash.
inline bool KeyExists(const Text& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(path), 0, KEY_READ | kView32, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline bool ValueExists(const Text& keyPath, const Text& name) {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(keyPath), 0, KEY_READ | kView32, key.Put()) != ERROR_SUCCESS)
    return false;
  // Asks for neither type nor data, so a value of any type counts.
  return RegQueryValueExW(key.Get(), W(name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

inline void SetValue(const Text& keyPath, const Text& name, const Text& value) {
  UniqueRegKey key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(keyPath), 0, nullptr, 0, KEY_ALL_ACCESS | kView32, nullptr, key.Put(),
                      nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create key " + TextToUtf8(keyPath));
  // The size is in bytes and includes the closing NUL: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  RegSetValueExW(key.Get(), W(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(value)),
                 static_cast<DWORD>((value.size() + 1) * 2));
}

inline void MakeKey(const Text& keyPath) {
  UniqueRegKey key;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(keyPath), 0, nullptr, 0, KEY_ALL_ACCESS | kView32, nullptr, key.Put(),
                  nullptr);
}

inline void RemoveKeyTree(const Text& keyPath) {
  UniqueRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(keyPath), 0, KEY_ALL_ACCESS | kView32, key.Put()) != ERROR_SUCCESS) return;
  // With a null subkey this empties the key but leaves the key itself, which RegDeleteKeyExW then
  // removes in the same view.
  RegDeleteTreeW(key.Get(), nullptr);
  key.Reset();
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(keyPath), kView32, 0);
}

// Every key (ending with "\") and value (key, "=", name) below keyPath with
// its type and data.
inline void SnapshotKey(HKEY parent, const Text& name, const Text& shown, std::map<Text, std::string>& out) {
  UniqueRegKey key;
  if (RegOpenKeyExW(parent, W(name), 0, KEY_READ | kView32, key.Put()) != ERROR_SUCCESS) return;
  out[shown + u"\\"] = "<key>";
  wchar_t valueName[16384];
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    // RegEnumValueW overwrites both lengths with the actual ones, so they are reset to the full
    // buffer sizes each round.
    DWORD nameLength = 16384, type = 0, size = static_cast<DWORD>(data.size());
    const LONG rc = RegEnumValueW(key.Get(), i, valueName, &nameLength, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    // The explicit size keeps NUL bytes in the data. A REG_SZ "a" named v under "SOFTWARE\X"
    // becomes "SOFTWARE\X\=v" with "1:" and four raw bytes.
    out[shown + u"\\=" + FromW(valueName, nameLength)] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data.data()), size);
  }
  wchar_t subName[256];
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 256;
    const LONG rc = RegEnumKeyExW(key.Get(), i, subName, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    const Text sub = FromW(subName, nameLength);
    // Opens the subkey relative to this key's handle, while shown carries the full path for the
    // map.
    SnapshotKey(key.Get(), sub, shown + u"\\" + sub, out);
  }
}

// A missing key gives an empty map; an existing key without content gives one "<key>" entry.
inline std::map<Text, std::string> SnapshotRegistry(const Text& keyPath) {
  std::map<Text, std::string> out;
  SnapshotKey(HKEY_LOCAL_MACHINE, keyPath, keyPath, out);
  return out;
}

// The replay's view, kept as a list of events: "label:...", "text:...",
// "progress:N", "messages", "ask:...", "ended", "close", "button:...",
// "nocancel", "result:ok:..." or "result:fail:...".
class RecordingView : public UninstallView {
 public:
  explicit RecordingView(bool answerYes = true) : answerYes_(answerYes) {}

  void SetStepLabel(const Text& Label) override { Add(u"label:" + Label); }
  void SetStepText(const Text& Value) override { Add(u"text:" + Value); }
  void SetProgress(int Percent) override {
    Add(u"progress:" + IntToText(Percent));
    progress.push_back(Percent);
  }
  void ProcessMessages() override {
    // Rounds are counted but not entered in events, so their number does not disturb comparisons
    // of the list. The hook lets a test act in the middle of a run.
    ++messageRounds;
    if (onMessages) onMessages();
  }
  bool AskContinueWithoutScript(const Text& Question) override {
    Add(u"ask:" + Question);
    return answerYes_;
  }
  void MarkRunEnded() override { Add(u"ended"); }
  void CloseMainWindow() override { Add(u"close"); }
  void EnableCloseButton(const Text& Caption) override { Add(u"button:" + Caption); }
  void DisableCancel() override { Add(u"nocancel"); }
  void ShowResult(bool Success, const Text& Line) override {
    Add((Success ? u"result:ok:" : u"result:fail:") + Line);
    // Counted apart from success, so a test can tell one result from several or none.
    ++results;
    success = Success;
  }

  std::vector<Text> events;
  std::vector<int> progress;
  int messageRounds = 0;
  int results = 0;
  bool success = false;
  std::function<void()> onMessages;

  // The events after the step texts, from the first "progress:0" after the
  // last record on.
  std::vector<Text> FinalStep() const {
    // The test runs before the decrement, so the body sees size - 1 down to 0 and an empty list is
    // skipped. For "progress:0", "text:a", "progress:0", "ended" it returns the last two.
    for (size_t i = events.size(); i-- > 0;)
      if (events[i] == u"progress:0") return std::vector<Text>(events.begin() + i, events.end());
    return {};
  }

 private:
  void Add(const Text& event) { events.push_back(event); }
  bool answerYes_;
};

}  // namespace replaytest
