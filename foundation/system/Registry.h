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

// Forces the key at KeyPath (HKLM, 32-bit view) and its values onto the
// disk (RegFlushKey). False when the key is missing or cannot be flushed.
bool FlushRegKey(const Text& KeyPath);

// ValuePath is the key path, a backslash and the value name. Deletes that
// value; a missing key or value is not reported.
void DeleteRegValue(const Text& ValuePath);

// Deletes the key with its whole tree, or with OnlyIfEmpty only when it holds
// neither values nor sub-keys. KeyPath must begin with a backslash. Failures
// are not reported.
void DeleteRegKey(const Text& KeyPath, bool OnlyIfEmpty);
