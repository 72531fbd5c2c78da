// The registry accessor of both programs: the Windows part of Registry.h
// (key paths as described there).
#pragma once

#include <windows.h>

#include "system/Registry.h"
#include "system/WinHandle.h"

// Full access in the 32-bit view: what the functions of Registry.h use.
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
  void ChangeKey(win::UniqueRegKey NewKey, const Text& SystemPath, bool Relative);
  REGSAM ViewBits() const { return FAccess & (KEY_WOW64_64KEY | KEY_WOW64_32KEY); }

  HKEY FRootKey;
  REGSAM FAccess;
  win::UniqueRegKey FCurrentKey;
  Text FCurrentPath;
};
