/*
 * Opens, reads, writes, lists and deletes registry keys and values through an object that holds a
 * root, an access mask and at most one open key. A path with a leading backslash starts at the
 * root, any other at the open key or, without one, also at the root. BaseKeyFor makes that choice
 * for opening and deleting, and ChangeKey swaps in the new handle and path after a successful
 * open. The value methods act on the open key, so an open must come first. The free functions at
 * the end each build a short-lived object on HKEY_LOCAL_MACHINE in the 32-bit view, so they share
 * no open key.
 */
#include "system/Registry.h"
#include "system/DiskSteps.h"
#include "system/Registry.win.h"

#include "text/AppError.h"
#include "system/DebugLog.h"
#include "text/PathText.h"
#include "text/Text.win.h"

namespace {

// Value names up to the registry's limit; key names are shorter.
constexpr DWORD kMaxNameChars = 16384;

bool IsOnlyBackslashes(const Text& Path) {
  return Path.find_first_not_of(u'\\') == Text::npos;
}

// Reads the raw data of a value into Data (resized to the byte count that
// the system returned). Retries while the value grows between the calls.
LONG QueryValueData(HKEY Key, const Text& Name, DWORD& Type, std::vector<unsigned char>& Data) {
  DWORD size = 0;
  LONG rc = RegQueryValueExW(Key, W(Name), nullptr, &Type, nullptr, &size);
  // Eight tries at most. If a value of 10 bytes grows to 20 after the size query, the first read
  // gives ERROR_MORE_DATA, the size is asked again and the second read runs with 20.
  for (int attempt = 0; rc == ERROR_SUCCESS && attempt < 8; ++attempt) {
    Data.assign(size + sizeof(wchar_t), 0);  // room for a closing NUL
    DWORD got = size;
    rc = RegQueryValueExW(Key, W(Name), nullptr, &Type, Data.data(), &got);
    if (rc == ERROR_SUCCESS) {
      Data.resize(got);
      return rc;
    }
    if (rc != ERROR_MORE_DATA) break;
    rc = RegQueryValueExW(Key, W(Name), nullptr, &Type, nullptr, &size);
  }
  // Success at this point comes from the last size query, after eight reads that did not fit. Data
  // holds no usable content then, so the caller must get an error.
  return rc == ERROR_SUCCESS ? ERROR_MORE_DATA : rc;
}

// Enumerates names with RegEnumKeyExW or RegEnumValueW.
template <class EnumFn>
std::vector<Text> EnumerateNames(EnumFn Enum) {
  std::vector<Text> names;
  std::vector<wchar_t> buffer(kMaxNameChars + 1);
  for (DWORD index = 0;; ++index) {
    // The call overwrites length with the length of the name it found. Without a fresh value on
    // each turn, a longer name after a short one would not fit and would end the list early.
    DWORD length = static_cast<DWORD>(buffer.size());
    const LONG rc = Enum(index, buffer.data(), &length);
    // Any error ends the loop, not just the end of the items; the caller gets the names found so
    // far.
    if (rc != ERROR_SUCCESS) break;
    names.push_back(FromW(buffer.data(), length));
  }
  return names;
}

// Deletes Path below Base with all its sub-keys, deepest first; each key's
// sub-keys from the last to the first.
bool DeleteTree(HKEY Base, const Text& Path, REGSAM View) {
  win::UniqueRegKey key;
  if (RegOpenKeyExW(Base, W(Path), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE | View, key.Put()) ==
      ERROR_SUCCESS) {
    DWORD subKeys = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      // The system reports the longest name without its closing NUL, which the enumeration needs
      // room for.
      std::vector<wchar_t> name(longest + 2);
      // Deleting a sub-key moves those behind it down by one. With three sub-keys the order 2, 1,
      // 0 leaves the remaining indexes valid, while 0, 1, 2 would skip one.
      for (DWORD index = subKeys; index-- > 0;) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(key.Get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS) {
          DeleteTree(key.Get(), FromW(name.data(), length), View);
        }
      }
    }
  }
  // Tried even when the key could not be opened or listed above. The results of the inner calls
  // are not needed: a sub-key that stays makes this delete fail too, so the failure reaches the
  // outermost call.
  return RegDeleteKeyExW(Base, W(Path), View, 0) == ERROR_SUCCESS;
}

}  // namespace

TRegistry::TRegistry(REGSAM Access, HKEY Root) : FRootKey(Root), FAccess(Access) {}

void TRegistry::SetRootKey(HKEY Root) {
  // The open key and its path belong to the old root; left open, the next relative path would
  // still start there.
  CloseKey();
  FRootKey = Root;
}

void TRegistry::CloseKey() {
  FCurrentKey.Reset();
  FCurrentPath.clear();
}

HKEY TRegistry::BaseKeyFor(const Text& Key, Text& SystemPath, bool& Relative) const {
  // Relative describes only the form of the path. It is also true when no key is open, which is
  // why ChangeKey tests FCurrentKey again.
  Relative = Key.empty() || Key.front() != u'\\';
  SystemPath = Relative ? Key : Key.substr(1);
  if (Relative && FCurrentKey) return FCurrentKey.Get();
  return FRootKey;
}

void TRegistry::ChangeKey(win::UniqueRegKey NewKey, const Text& SystemPath, bool Relative) {
  // Runs before the handle is replaced, because the test needs the old key. With "Software\A"
  // open, "B" gives "Software\A\B"; with nothing open, the path is just "B".
  if (Relative && FCurrentKey) {
    FCurrentPath = FCurrentPath + u"\\" + SystemPath;
  } else {
    FCurrentPath = SystemPath;
  }
  FCurrentKey = std::move(NewKey);
}

bool TRegistry::OpenKey(const Text& Key, bool Cancreate) {
  Text path;
  bool relative = false;
  const HKEY base = BaseKeyFor(Key, path, relative);
  win::UniqueRegKey key;
  LONG rc;
  // An empty path stands for the base key itself, which exists already, so it is opened and not
  // created.
  if (Cancreate && !path.empty()) {
    rc = RegCreateKeyExW(base, W(path), 0, nullptr, REG_OPTION_NON_VOLATILE, FAccess, nullptr, key.Put(), nullptr);
  } else {
    rc = RegOpenKeyExW(base, W(path), 0, FAccess, key.Put());
  }
  if (rc != ERROR_SUCCESS) return false;
  ChangeKey(std::move(key), path, relative);
  return true;
}

bool TRegistry::OpenKeyReadOnly(const Text& Key) {
  Text path;
  bool relative = false;
  const HKEY base = BaseKeyFor(Key, path, relative);
  const REGSAM view = ViewBits();
  // From the strongest to the weakest: the second mask gives up change notification, the third
  // also the listing of sub-keys.
  const REGSAM masks[] = {KEY_READ, STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                          KEY_QUERY_VALUE};
  for (const REGSAM mask : masks) {
    win::UniqueRegKey key;
    if (RegOpenKeyExW(base, W(path), 0, mask | view, key.Put()) == ERROR_SUCCESS) {
      // The granted mask replaces the old one and also applies to later OpenKey calls on this
      // object.
      FAccess = mask | view;
      ChangeKey(std::move(key), path, relative);
      return true;
    }
  }
  return false;
}

void TRegistry::ReadStrings(const Text& valueName, std::vector<Text>& strings) {
  strings.clear();
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(FCurrentKey.Get(), W(valueName), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    DebugLog(3, 0, u"ReadStrings: Name nicht vorhanden oder Typ konnte nicht ermittelt werden");
    return;
  }
  if (type != REG_MULTI_SZ) {
    DebugLog(3, 0, u"ReadStrings: REG_MULTI_SZ erwartet");
    return;
  }
  std::vector<unsigned char> data;
  // The type is tested again because the value can be replaced between the two queries.
  if (QueryValueData(FCurrentKey.Get(), valueName, type, data) != ERROR_SUCCESS || type != REG_MULTI_SZ) {
    DebugLog(3, 0, u"ReadStrings: Name nicht vorhanden oder Typ konnte nicht ermittelt werden");
    return;
  }
  // Walk the NUL-separated texts; the first empty one or the end of the
  // data ends the list (an odd last byte is ignored).
  const size_t count = data.size() / sizeof(char16_t);
  const auto* chars = reinterpret_cast<const char16_t*>(data.data());
  // The data "a", NUL, "bc", NUL, NUL has count 6: the texts start at 0 and 2, and the NUL at 5
  // ends the walk. A last text without a NUL is still taken, up to count.
  size_t pos = 0;
  while (pos < count && chars[pos] != 0) {
    size_t end = pos;
    while (end < count && chars[end] != 0) ++end;
    strings.emplace_back(chars + pos, end - pos);
    pos = end + 1;
  }
}

void TRegistry::WriteStrings(const Text& valueName, const std::vector<Text>& strings) {
  // Two bytes for the NUL that ends the list, then each text with its own. "a" and "bc" need 2 + 4
  // + 6 = 12 bytes; an empty list is a single NUL. The buffer starts zeroed, so only the
  // characters are copied.
  size_t bytes = 2;
  for (const Text& s : strings) bytes += 2 * s.size() + 2;
  std::vector<char16_t> buffer(bytes / 2, 0);
  size_t pos = 0;
  for (const Text& s : strings) {
    std::copy(s.begin(), s.end(), buffer.begin() + static_cast<std::ptrdiff_t>(pos));
    pos += s.size() + 1;
  }
  if (bytes > 0xFFFFFFFFu ||
      RegSetValueExW(FCurrentKey.Get(), W(valueName), 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(buffer.data()), static_cast<DWORD>(bytes)) != ERROR_SUCCESS) {
    DebugLog(3, 0, u"Unable to write MULTI_SZ value");
  }
}

bool TRegistry::ValueExists(const Text& Name) const {
  return RegQueryValueExW(FCurrentKey.Get(), W(Name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool TRegistry::TryReadString(const Text& Name, Text& Value, Text* Failure) const {
  Value.clear();
  if (Failure) Failure->clear();
  DWORD type = 0;
  DWORD size = 0;
  // Only a missing value counts as success with empty text. Other errors fall through to
  // QueryValueData, which meets them again and reports them.
  if (RegQueryValueExW(FCurrentKey.Get(), W(Name), nullptr, &type, nullptr, &size) == ERROR_FILE_NOT_FOUND) {
    return true;
  }
  std::vector<unsigned char> data;
  if (QueryValueData(FCurrentKey.Get(), Name, type, data) != ERROR_SUCCESS) {
    if (Failure) *Failure = Fmt(u"Fehler beim Holen der Daten für '%s'", Name);
    return false;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    if (Failure) *Failure = Fmt(u"Ungültiger Datentyp für '%s'", Name);
    return false;
  }
  // Stored text need not end in a NUL, so count bounds the search; 5 bytes make 2 characters and
  // the odd byte is dropped.
  const size_t count = data.size() / sizeof(char16_t);
  const auto* chars = reinterpret_cast<const char16_t*>(data.data());
  size_t length = 0;
  while (length < count && chars[length] != 0) ++length;
  Value.assign(chars, length);
  return true;
}

Text TRegistry::ReadString(const Text& Name) const {
  Text value;
  Text failure;
  if (!TryReadString(Name, value, &failure)) throw AppError(failure);
  return value;
}

void TRegistry::WriteString(const Text& Name, const Text& Value) {
  // The stored size includes the closing NUL: "abc" takes 8 bytes.
  const size_t bytes = (Value.size() + 1) * sizeof(char16_t);
  if (bytes > 0xFFFFFFFFu ||
      RegSetValueExW(FCurrentKey.Get(), W(Name), 0, REG_SZ, reinterpret_cast<const BYTE*>(Value.c_str()),
                     static_cast<DWORD>(bytes)) != ERROR_SUCCESS) {
    throw AppError(Fmt(u"Fehler beim Setzen der Daten für '%s'", Name));
  }
}

void TRegistry::WriteInteger(const Text& Name, uint32_t Value) {
  const DWORD data = Value;
  if (RegSetValueExW(FCurrentKey.Get(), W(Name), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) !=
      ERROR_SUCCESS) {
    throw AppError(Fmt(u"Fehler beim Setzen der Daten für '%s'", Name));
  }
}

bool TRegistry::DeleteValue(const Text& Name) {
  return RegDeleteValueW(FCurrentKey.Get(), W(Name)) == ERROR_SUCCESS;
}

std::vector<Text> TRegistry::GetValueNames() const {
  const HKEY key = FCurrentKey.Get();
  if (!key) return {};
  return EnumerateNames([key](DWORD index, wchar_t* name, DWORD* length) {
    return RegEnumValueW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

std::vector<Text> TRegistry::GetKeyNames() const {
  const HKEY key = FCurrentKey.Get();
  if (!key) return {};
  return EnumerateNames([key](DWORD index, wchar_t* name, DWORD* length) {
    return RegEnumKeyExW(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
  });
}

bool TRegistry::DeleteKey(const Text& Key) {
  Text path;
  bool relative = false;
  const HKEY base = BaseKeyFor(Key, path, relative);
  // A path of nothing but backslashes names the base key itself (the system
  // drops trailing backslashes): deleting that would take the whole root or
  // the open key's tree, so it is refused.
  if (IsOnlyBackslashes(path)) return false;
  return DeleteTree(base, path, ViewBits());
}

bool WriteRegString(const Text& KeyPath, const Text& ValueName, const Text& Value) {
  TRegistry registry(RegistryAccess32, HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(KeyPath, true)) return false;
  // The false result covers only the open; a failed write leaves as AppError.
  registry.WriteString(ValueName, Value);
  return true;
}

bool WriteRegDword(const Text& KeyPath, const Text& ValueName, uint32_t Value) {
  TRegistry registry(RegistryAccess32, HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(KeyPath, true)) return false;
  registry.WriteInteger(ValueName, Value);
  return true;
}

Text ReadRegString(const Text& KeyPath, const Text& ValueName) {
  TRegistry registry(RegistryAccess32, HKEY_LOCAL_MACHINE);
  // A key that cannot be opened reads like a missing value. A value of the wrong type raises.
  if (!registry.OpenKey(KeyPath, false)) return Text();
  return registry.ReadString(ValueName);
}

Text ReadRegStringNoThrow(const Text& KeyPath, const Text& ValueName, Text* Failure) {
  if (Failure) Failure->clear();
  TRegistry registry(RegistryAccess32, HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(KeyPath, false)) return Text();
  Text value;
  // The result can be dropped because value is empty after a failure. Failure also stays empty
  // when the key could not be opened.
  registry.TryReadString(ValueName, value, Failure);
  return value;
}

bool RegKeyExists(const Text& KeyPath) {
  TRegistry registry(KEY_READ | KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE);
  return registry.OpenKeyReadOnly(KeyPath);
}

bool FlushRegKey(const Text& KeyPath) {
  TRegistry registry(KEY_READ | KEY_WOW64_32KEY, HKEY_LOCAL_MACHINE);
  if (!registry.OpenKeyReadOnly(KeyPath)) return false;
  NoteDiskStep(DiskStep::RegistryFlush, KeyPath);
  return RegFlushKey(registry.CurrentKey()) == ERROR_SUCCESS;
}

void DeleteRegValue(const Text& ValuePath) {
  // The key part keeps the backslash before the value name; the value name
  // never holds a backslash or a colon.
  const Text keyPart = WithSeparator(FolderPart(ValuePath, PathSyntax::WindowsColonEnds));
  const Text valueName = LastSegment(ValuePath, PathSyntax::WindowsColonEnds);
  TRegistry registry(RegistryAccess32, HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(keyPart, false)) return;
  // A missing key or value passes silently.
  registry.DeleteValue(valueName);
}

void DeleteRegKey(const Text& KeyPath, bool OnlyIfEmpty) {
  TRegistry registry(RegistryAccess32, HKEY_LOCAL_MACHINE);
  if (!registry.OpenKey(KeyPath, false)) return;
  if (OnlyIfEmpty) {
    // A default value that is set is listed too, under an empty name, so it keeps the key.
    if (!registry.GetValueNames().empty()) return;
    if (!registry.GetKeyNames().empty()) return;
  }
  // KeyPath is resolved a second time, now with a key open, so it needs its leading backslash to
  // start at the root again.
  registry.DeleteKey(KeyPath);
}
