// The digest of a finished uninstall.dat: the setup stores it in the add-on's
// uninstall entry (a key only administrators can write), the uninstaller
// compares it before it replays the file.
#pragma once

#include <string_view>

#include "text/Text.h"

// The value of the uninstall entry that holds the digest.
inline constexpr char16_t kScriptDigestValue[] = u"ScriptDigest";

// The digest of an uninstall.dat about to replace the one that
// ScriptDigest covers: stored (and forced onto the disk) before the new file
// is written, so that a run that dies in between leaves a file that one of
// the two values covers. Once the file is in place its digest moves to
// ScriptDigest and this value goes.
inline constexpr char16_t kScriptDigestNextValue[] = u"ScriptDigestNext";

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits; empty
// text when the file cannot be read.
Text FileSha256Hex(const Text& Path);

// SHA-256 of Bytes in the same form: what a writer stores for the bytes it
// wrote and a reader compares with the bytes it read (no second read of the
// file in between).
Text Sha256Hex(std::string_view Bytes);

// The value of the uninstall entry that holds the game folder's final path
// at installation (every link on the way followed).
inline constexpr char16_t kGameFolderFinalValue[] = u"GameFolderFinalPath";
