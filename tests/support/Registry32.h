// The 32-bit view of HKEY_LOCAL_MACHINE, where the programs keep their keys,
// read and written directly with the system calls (not through the
// programs' own registry layer). Key paths are below HKEY_LOCAL_MACHINE; a
// leading backslash and trailing backslashes are ignored, so the programs'
// spellings ("\SOFTWARE\...\\") can be passed as they are.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "text/Text.h"
#include "text/Text.win.h"

namespace testsupport {

bool KeyExists(const Text& KeyPath);
bool ValueExists(const Text& KeyPath, const Text& Name);
// A REG_SZ value; "<missing>" when the key or the value is absent or of
// another type.
Text ReadValue(const Text& KeyPath, const Text& Name);
// Creates the key when needed; throws std::runtime_error when it cannot.
void SetValue(const Text& KeyPath, const Text& Name, const Text& Value);
void SetDwordValue(const Text& KeyPath, const Text& Name, DWORD Value);
void MakeKey(const Text& KeyPath);
// Removes the key with everything below it; a missing key is fine.
void RemoveKeyTree(const Text& KeyPath);
// Numbers of sub-keys and values of an existing key; false when it is absent.
bool CountKeyContents(const Text& KeyPath, DWORD& SubKeys, DWORD& Values);

// Every key below and including KeyPath (ending with "\") and every value
// (key, "=", name) with its type and data.
using RegistryTree = std::map<Text, std::string>;
RegistryTree SnapshotRegistry(const Text& KeyPath);

// The std::wstring forms.
inline bool KeyExists(const std::wstring& KeyPath) { return KeyExists(FromW(KeyPath.c_str())); }
inline std::wstring ReadValue(const std::wstring& KeyPath, const std::wstring& Name) {
  return W(ReadValue(FromW(KeyPath.c_str()), FromW(Name.c_str())));
}
inline void RemoveKeyTree(const std::wstring& KeyPath) { RemoveKeyTree(FromW(KeyPath.c_str())); }

}  // namespace testsupport
