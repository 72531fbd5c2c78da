// Registry access of both programs: an accessor that holds a root key, an
// access mask and one open key, and four functions that work on one key
// below HKEY_LOCAL_MACHINE in the 32-bit registry view.
//
// Key paths: a path that begins with a backslash is absolute (taken from the
// root key; that one backslash is removed). Any other path is relative to the
// open key, or to the root key when none is open. Nothing else in a path is
// changed; trailing backslashes are handed to the system as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "text/Text.h"

// Stores Value as REG_SZ under HKLM\KeyPath (the key and every missing key
// above it are created). False when the key cannot be opened or created;
// raises AppError("Fehler beim Setzen der Daten für '<name>'") when the key
// opens but the value cannot be stored.
bool WriteRegString(const Text& KeyPath, const Text& ValueName, const Text& Value);

// As WriteRegString, for a REG_DWORD value.
bool WriteRegDword(const Text& KeyPath, const Text& ValueName, uint32_t Value);

// The text of a REG_SZ or REG_EXPAND_SZ value (unexpanded), or empty text
// for a missing key, a missing value or an empty value.
// Raises AppError for a value of another type ("Ungültiger Datentyp für
// '<name>'") or one that cannot be read ("Fehler beim Holen der Daten für
// '<name>'").
Text ReadRegString(const Text& KeyPath, const Text& ValueName);

// As ReadRegString, for callers to whom a value that cannot be read counts
// as missing.
// Raises no AppError: where ReadRegString raises, this gives empty text and,
// when Failure is given, sets it to the message that ReadRegString would
// have raised (Failure is cleared otherwise). Only running out of memory
// passes, as everywhere.
Text ReadRegStringNoThrow(const Text& KeyPath, const Text& ValueName, Text* Failure = nullptr);

// True when the key exists under HKLM (32-bit view).
bool RegKeyExists(const Text& KeyPath);

// ValuePath is the key path, a backslash and the value name. Deletes that
// value; a missing key or value is not reported.
void DeleteRegValue(const Text& ValuePath);

// Deletes the key with its whole tree, or with OnlyIfEmpty only when it holds
// neither values nor sub-keys. KeyPath must begin with a backslash. Failures
// are not reported.
void DeleteRegKey(const Text& KeyPath, bool OnlyIfEmpty);

#ifdef _WIN32

#include <windows.h>

#include "system/WinHandle.h"

// Full access in the 32-bit view: what the four functions above use.
constexpr REGSAM RegistryAccess32 = KEY_ALL_ACCESS | KEY_WOW64_32KEY;

class TRegistry {
 public:
  explicit TRegistry(REGSAM Access = KEY_ALL_ACCESS, HKEY Root = HKEY_CURRENT_USER);
  ~TRegistry() = default;  // the current key closes itself
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY Root);  // closes the current key
  REGSAM Access() const { return FAccess; }
  void SetAccess(REGSAM Access) { FAccess = Access; }
  HKEY CurrentKey() const { return FCurrentKey.Get(); }
  const Text& CurrentPath() const { return FCurrentPath; }

  // Makes Key the current key; creates it and any missing keys above it when
  // Cancreate is true. False (and nothing changes) on failure.
  bool OpenKey(const Text& Key, bool Cancreate);
  // As OpenKey without creating, with the strongest read access that the
  // system grants (the registry-view bits of the access mask are kept).
  bool OpenKeyReadOnly(const Text& Key);
  void CloseKey();

  // Multi-string values of the current key. Never raise; failures go to the
  // debug log and ReadStrings leaves the list empty. The first empty text
  // ends the list on reading.
  void ReadStrings(const Text& valueName, std::vector<Text>& strings);
  void WriteStrings(const Text& valueName, const std::vector<Text>& strings);

  // Value and key operations on the current key.
  bool ValueExists(const Text& Name) const;
  // REG_SZ / REG_EXPAND_SZ text up to its first NUL; empty for a missing
  // value.
  // Raises AppError for other types ("Ungültiger Datentyp für '<name>'") and
  // read failures ("Fehler beim Holen der Daten für '<name>'").
  Text ReadString(const Text& Name) const;
  // As ReadString.
  // Raises no AppError: returns false where ReadString raises, with its
  // message in Failure (when given); Value is then empty.
  bool TryReadString(const Text& Name, Text& Value, Text* Failure = nullptr) const;
  // Raises AppError("Fehler beim Setzen der Daten für '<name>'") on failure.
  void WriteString(const Text& Name, const Text& Value);
  // REG_DWORD; raises as WriteString.
  void WriteInteger(const Text& Name, uint32_t Value);
  bool DeleteValue(const Text& Name);
  std::vector<Text> GetValueNames() const;
  std::vector<Text> GetKeyNames() const;
  // Deletes Key (a path by the same rules as OpenKey) with its whole tree,
  // deepest first, in the registry view of the access mask.
  bool DeleteKey(const Text& Key);

 private:
  // The base key and the path handed to the system for Key.
  HKEY BaseKeyFor(const Text& Key, Text& SystemPath, bool& Relative) const;
  void ChangeKey(UniqueRegKey NewKey, const Text& SystemPath, bool Relative);
  REGSAM ViewBits() const { return FAccess & (KEY_WOW64_64KEY | KEY_WOW64_32KEY); }

  HKEY FRootKey;
  REGSAM FAccess;
  UniqueRegKey FCurrentKey;
  Text FCurrentPath;
};

#endif  // _WIN32
