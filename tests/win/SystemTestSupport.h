// Helpers of the Windows tests of the system layer: temporary folders, a
// debug-log recorder, small file helpers.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <string>
#include <vector>

#include "DebugLog.h"
#include "Text.h"
#include "WinHandle.h"

// A fresh folder under the system's temp folder, removed with its contents
// when the object goes. Path() ends with a backslash.
class TempFolder {
 public:
  explicit TempFolder(const Text& Prefix = u"addon-test-") {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    for (;;) {
      path_ = FromW(temp) + Prefix + UIntToText(GetCurrentProcessId()) + u"-" + UIntToText(++counter) + u"\\";
      if (CreateDirectoryW(W(path_), nullptr) || GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
  }
  ~TempFolder() {
    // A double-NUL-terminated list without the trailing backslash.
    Text from = path_.substr(0, path_.size() - 1);
    from.push_back(u'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = W(from);
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const Text& Path() const { return path_; }

 private:
  Text path_;
};

// Installs itself as the debug sink for its lifetime and keeps every line.
class DebugRecorder {
 public:
  struct Line {
    int32_t Level;
    Text Message;
  };
  DebugRecorder() : previous_(DebugLog) {
    Recorded().clear();
    DebugLog = &Record;
  }
  ~DebugRecorder() { DebugLog = previous_; }
  DebugRecorder(const DebugRecorder&) = delete;
  DebugRecorder& operator=(const DebugRecorder&) = delete;

  const std::vector<Line>& Lines() const { return Recorded(); }
  bool Contains(int32_t Level, const Text& Message) const {
    for (const Line& line : Recorded()) {
      if (line.Level == Level && line.Message == Message) return true;
    }
    return false;
  }

 private:
  static std::vector<Line>& Recorded() {
    static std::vector<Line> lines;
    return lines;
  }
  static void Record(int32_t Level, int32_t, const Text& Message) { Recorded().push_back({Level, Message}); }
  DebugSink previous_;
};

inline bool WriteFileBytes(const Text& Path, const std::string& Bytes) {
  UniqueHandle file(CreateFileW(W(Path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) &&
         written == Bytes.size();
}

inline bool FileExists(const Text& Path) {
  const DWORD attributes = GetFileAttributesW(W(Path));
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::string U8(const Text& T) { return TextToUtf8(T); }
