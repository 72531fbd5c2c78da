#include "system/PendingRenames.h"

#include <windows.h>

#include <vector>

#include "text/Text.win.h"

namespace {

// A REG_MULTI_SZ value as its strings, empty ones included (a delete has an
// empty target); nothing when it is missing or of another type.
std::vector<Text> MultiString(const wchar_t* Key, const wchar_t* Value) {
  DWORD type = 0, size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, Key, Value, RRF_RT_REG_MULTI_SZ | RRF_NOEXPAND, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0)
    return {};
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 2, L'\0');
  size = static_cast<DWORD>((data.size() - 2) * sizeof(wchar_t));
  if (RegGetValueW(HKEY_LOCAL_MACHINE, Key, Value, RRF_RT_REG_MULTI_SZ | RRF_NOEXPAND, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  std::vector<Text> strings;
  const size_t count = size / sizeof(wchar_t);
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (data[i] != L'\0') continue;
    strings.push_back(FromW(data.data() + start, static_cast<DWORD>(i - start)));
    start = i + 1;
  }
  // The list ends with an empty string of its own.
  while (!strings.empty() && strings.back().empty()) strings.pop_back();
  return strings;
}

}  // namespace

std::vector<Text> PendingRestartChangesBelow(const Text& Folder) {
  constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
  std::vector<Text> operations = MultiString(kKey, L"PendingFileRenameOperations");
  const std::vector<Text> more = MultiString(kKey, L"PendingFileRenameOperations2");
  operations.insert(operations.end(), more.begin(), more.end());
  return PendingRenamesBelow(operations, Folder);
}
