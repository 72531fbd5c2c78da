// The peer of the replay under the same Wine: a bare loop that deletes the
// files named by the "Delete;" records of an uninstall script with
// DeleteFileW and then removes the folders of its "rmDir;" records, the last
// first, with RemoveDirectoryW. No judgement, no progress, no log. The script
// is read before the clock starts. Prints the seconds the loop took.
//   bench-delete SCRIPT
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "text/Text.h"
#include "text/Text.win.h"
#include "record/UninstallScript.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-delete SCRIPT\n");
    return 2;
  }
  std::vector<std::wstring> files, folders;
  for (const Text& line : LoadScriptFile(FromW(argv[1]))) {
    const ScriptRecord record = ParseRecord(line);
    if (record.Kind == RecordKind::Delete) files.emplace_back(W(record.Field1));
    if (record.Kind == RecordKind::RmDir) folders.emplace_back(W(record.Field1));
  }
  size_t failed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (const std::wstring& file : files)
    if (!DeleteFileW(file.c_str())) ++failed;
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(it->c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("delete: %zu files, %zu folders in %.3f s (%zu failed)\n", files.size(), folders.size(), seconds,
              failed);
  return failed == 0 ? 0 : 1;
}
