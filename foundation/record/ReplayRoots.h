// What the uninstaller may touch: the roots that an installation owns, and
// the judgement of one script record against them.
//
// The uninstaller runs with administrator rights and carries out what
// uninstall.dat says, and that file may lie in a folder that every user can
// write. So no record is carried out only because the file names it: its
// paths must lie inside the folders, and its keys inside the registry keys,
// that the installation owns. The roots come from where the uninstaller
// runs and from the add-on's identity, never from the script.
//
// The text rules (JudgeRecordText) are platform-free. JudgeRecord
// (ReplayRoots.win.h) adds what only the file system can tell: the path made absolute by the
// system, and that no folder on the way is a link leading out of the roots.
#pragma once

#include <unordered_map>
#include <vector>

#include "text/Text.h"
#include "record/UninstallScript.h"

struct OwnedRoots {
  // Folders whose whole tree belongs to the add-on: the game folder (which
  // holds the uninstall folder) and the add-on's start-menu group. Their
  // parents may be removed by "rmDir;" when empty (the setup created the
  // chain of folders up to them), nothing else above them.
  std::vector<Text> Folders;
  // The uninstall folder: where the saved file of a "Move;" record lies.
  Text SaveFolder;
  // Registry keys whose whole tree belongs to the add-on (the product key,
  // the uninstall entry), written as in the script ("\SOFTWARE\...").
  std::vector<Text> RegistryKeys;
  // A key that only its own "DelRegKey;" may name (removed only when empty):
  // the vendor key above the product key.
  Text VendorKey;
};

enum class Refusal {
  None,            // the record may be carried out
  NoPath,          // an empty field or one holding a NUL: acts on nothing
  NotPlainPath,    // not of the form "X:\...": relative, UNC, "\\?\" or "\\.\"
  ParentSegment,   // a "." or ".." segment, or an empty one ("a\\b")
  DeviceName,      // a segment naming a device (CON, NUL, COM1, LPT1.txt ...)
  StreamName,      // a colon past the drive's: an alternate data stream
  OutsideRoots,    // a well-formed path or key outside the roots
  ThroughLink,     // reaches outside the roots through a junction or link
};

// A short German description of Reason, for the list of refused records.
Text RefusalText(Refusal Reason);

// A refused record as a list of them names it: its path (a "Move;" also the
// saved file), control characters made visible, and the reason.
Text RefusedRecordText(const ScriptRecord& Record, Refusal Reason);

// The box that lists refused records: "N Einträge <Source> wurden nicht
// ausgeführt, weil sie nicht zum Addon gehören:" and the first five of them.
Text RefusedRecordsMessage(const std::vector<Text>& Refused, const Text& Source);

// The text rules for one record: every path of the record is a plain
// absolute path inside the roots, and every key lies in an owned key.
// Paths are compared segment by segment without regard to the case of
// a-z and the Latin-1 letters. Records of no known kind are refused as
// NoPath (the replay passes over them anyway).
Refusal JudgeRecordText(const ScriptRecord& Record, const OwnedRoots& Roots);

// Path is a plain absolute path ("X:\" and segments without ".", "..",
// empty segments, device names or stream colons). A trailing separator is
// allowed.
Refusal JudgePathText(const Text& Path);

// Path lies at or below Root (both plain absolute paths).
bool PathInside(const Text& Path, const Text& Root);
