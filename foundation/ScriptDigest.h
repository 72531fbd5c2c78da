// The digest of a finished uninstall.dat: the setup stores it in the add-on's
// uninstall entry (a key only administrators can write), the uninstaller
// compares it before it replays the file.
#pragma once

#include "Text.h"

// The value of the uninstall entry that holds the digest.
inline constexpr char16_t kScriptDigestValue[] = u"ScriptDigest";

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; empty
// text when the file cannot be read.
Text FileSha256Hex(const Text& Path);
