/*
 * Gives the tests their own way into the registry, apart from the code they check. A key path is
 * trimmed, the key is opened or created with the 32-bit view flag, and a scoped handle closes it
 * again. Reading functions report a missing key through their result, while the writing ones go
 * through Create and throw. A snapshot walks a tree recursively into a sorted map, so two
 * snapshots can be compared as a whole.
 */
#include "support/Registry32.h"

#include <stdexcept>
#include <vector>

#include "system/WinHandle.h"
#include "text/Text.win.h"

namespace testsupport {

namespace {

// Without this flag a 64-bit test process would land in the 64-bit view, so open, create and
// delete calls must all carry it.
constexpr REGSAM kView32 = KEY_WOW64_32KEY;

Text Path(const Text& KeyPath) {
  Text key = KeyPath;
  // One leading backslash goes, and all trailing ones: "\SOFTWARE\A\\" becomes "SOFTWARE\A".
  if (!key.empty() && key.front() == u'\\') key.erase(0, 1);
  while (!key.empty() && key.back() == u'\\') key.pop_back();
  return key;
}

bool Open(const Text& KeyPath, REGSAM Access, win::UniqueRegKey& Key) {
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(Path(KeyPath)), 0, Access | kView32, Key.Put()) == ERROR_SUCCESS;
}

void Create(const Text& KeyPath, win::UniqueRegKey& Key) {
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, W(Path(KeyPath)), 0, nullptr, 0, KEY_ALL_ACCESS | kView32, nullptr,
                      Key.Put(), nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("cannot create key " + TextToUtf8(KeyPath));
}

void Snapshot(HKEY Parent, const Text& Name, const Text& Shown, RegistryTree& Out) {
  win::UniqueRegKey key;
  if (RegOpenKeyExW(Parent, W(Name), 0, KEY_READ | kView32, key.Put()) != ERROR_SUCCESS) return;
  // The key gets an entry of its own so that an empty key shows up too. Values are stored under
  // "\=", which keeps a value apart from a sub-key of the same name.
  Out[Shown + u"\\"] = "<key>";
  std::vector<wchar_t> valueName(16384);
  std::vector<BYTE> data(1 << 16);
  for (DWORD i = 0;; ++i) {
    // Both lengths are overwritten with the actual sizes by the call, so they must be set back to
    // the full buffer sizes in every round.
    DWORD nameLength = static_cast<DWORD>(valueName.size()), type = 0, size = static_cast<DWORD>(data.size());
    const LONG rc = RegEnumValueW(key.Get(), i, valueName.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    Out[Shown + u"\\=" + FromW(valueName.data(), nameLength)] =
        std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data.data()), size);
  }
  // Key names have at most 255 characters; one more is for the terminator.
  wchar_t subName[256];
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = 256;
    const LONG rc = RegEnumKeyExW(key.Get(), i, subName, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) continue;
    const Text sub = FromW(subName, nameLength);
    // The name is relative to the open parent key, while the shown path grows with each level.
    Snapshot(key.Get(), sub, Shown + u"\\" + sub, Out);
  }
}

}  // namespace

bool KeyExists(const Text& KeyPath) {
  win::UniqueRegKey key;
  return Open(KeyPath, KEY_READ, key);
}

bool ValueExists(const Text& KeyPath, const Text& Name) {
  win::UniqueRegKey key;
  return Open(KeyPath, KEY_READ, key) &&
         RegQueryValueExW(key.Get(), W(Name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

Text ReadValue(const Text& KeyPath, const Text& Name) {
  win::UniqueRegKey key;
  if (!Open(KeyPath, KEY_READ, key)) return u"<missing>";
  std::vector<wchar_t> buffer(8192, L'\0');
  // One zeroed character is held back, so a string stored without its terminator still ends inside
  // the buffer.
  DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(wchar_t));
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(key.Get(), W(Name), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
  return status == ERROR_SUCCESS && type == REG_SZ ? FromW(buffer.data()) : Text(u"<missing>");
}

void SetValue(const Text& KeyPath, const Text& Name, const Text& Value) {
  win::UniqueRegKey key;
  Create(KeyPath, key);
  // The size is in bytes and includes the terminator: "ab" is written as 6 bytes.
  if (RegSetValueExW(key.Get(), W(Name), 0, REG_SZ, reinterpret_cast<const BYTE*>(W(Value)),
                     static_cast<DWORD>((Value.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
    throw std::runtime_error("cannot set " + TextToUtf8(KeyPath + u"\\" + Name));
}

void SetDwordValue(const Text& KeyPath, const Text& Name, DWORD Value) {
  win::UniqueRegKey key;
  Create(KeyPath, key);
  if (RegSetValueExW(key.Get(), W(Name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Value), sizeof Value) !=
      ERROR_SUCCESS)
    throw std::runtime_error("cannot set " + TextToUtf8(KeyPath + u"\\" + Name));
}

void MakeKey(const Text& KeyPath) {
  win::UniqueRegKey key;
  Create(KeyPath, key);
}

void RemoveKeyTree(const Text& KeyPath) {
  {
    win::UniqueRegKey key;
    if (!Open(KeyPath, KEY_ALL_ACCESS, key)) return;
    // With no sub-key name this empties the key but leaves the key itself, which is deleted below
    // once the handle is closed.
    RegDeleteTreeW(key.Get(), nullptr);
  }
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, W(Path(KeyPath)), kView32, 0);
}

bool CountKeyContents(const Text& KeyPath, DWORD& SubKeys, DWORD& Values) {
  win::UniqueRegKey key;
  if (!Open(KeyPath, KEY_READ, key)) return false;
  return RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &SubKeys, nullptr, nullptr, &Values, nullptr, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

RegistryTree SnapshotRegistry(const Text& KeyPath) {
  RegistryTree out;
  // The map uses the caller's spelling of the path, so snapshots match only when taken with the
  // same spelling.
  Snapshot(HKEY_LOCAL_MACHINE, Path(KeyPath), KeyPath, out);
  return out;
}

}  // namespace testsupport
