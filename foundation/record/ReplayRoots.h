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
// The text rules (JudgeRecordText) are platform-free. JudgeRecord (Windows)
// adds what only the file system can tell: the path made absolute by the
// system, and that no folder on the way is a link leading out of the roots.
#pragma once

#include <unordered_map>
#include <vector>

#include "text/Text.h"
#include "record/UninstallScript.h"

#ifdef _WIN32
#include "system/WinHandle.h"
#endif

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

#ifdef _WIN32
// JudgeRecordText, with every path first made absolute by the system
// (GetFullPathNameW; its result must equal the written path up to a
// trailing separator, so trailing dots, blanks or "/" cannot change what the
// rules saw), and then the file system asked: the deepest part of each path
// that exists is opened and its final path (links followed) must lie inside
// the final path of the same root. A folder replaced by a link leading out
// of the roots thereby refuses every record below it and the link itself.
Refusal JudgeRecord(const ScriptRecord& Record, const OwnedRoots& Roots);

// The final path of Path (every link on the way followed; for a path that
// does not exist, that of its deepest existing part with the rest put
// behind it), without the "\\?\" prefix and a trailing separator; empty
// text when it cannot be told.
Text FinalPathOf(const Text& Path);

// The roots of the add-on installed with its uninstall folder at
// UninstallFolder: the folder above it (the game folder) and the add-on's
// start-menu group, the uninstall folder for saved files, the product key,
// the uninstall entry and the vendor key of the add-on's identity.
OwnedRoots InstallationRoots(const Text& UninstallFolder);

// JudgeRecord for the records of one replay, which come by the thousand
// from a few folders, and the carrying out of its "Delete;" records.
//
// Each root's final path is asked for once. The folder of a "Delete;" is
// opened when its first record comes, sharing every access (while it is
// open it can be moved, not removed). That record is let in when the folder
// opened is a folder of its own, no link, whose final path lies inside the
// root, and when it passes the full judgement as well (the file may be a
// link). Carry then deletes the file by its name inside that handle, so
// that the later records of the folder need no reads of their own, and no
// folder on the way swapped for a link since can lead them elsewhere: they
// reach the folder that was judged or nothing. A name missing there (the
// folder may have been moved away and something else put at its path) is
// judged again from its path.
//
// Other records of a folder that was opened are judged by attribute reads
// alone: every folder from the root down to the file's must still be a
// plain folder and the file no link of its own. Anything else (a folder
// that cannot be opened, a folder that has become a link since, a file that
// is a link) is judged in full as JudgeRecord does.
class RecordJudge {
 public:
  explicit RecordJudge(const OwnedRoots& Roots);
  Refusal Judge(const ScriptRecord& Record);
  // Carries out a record that Judge let in; Refusal::None, or the verdict
  // of the second judgement of a "Delete;" whose name was missing from its
  // opened folder (the record is then passed over). TookEffect, when given,
  // receives whether the record took effect (as ApplyRecord tells it; a
  // read-only file is deleted with the archive attribute alone).
  Refusal Carry(const ScriptRecord& Record, bool* TookEffect = nullptr);
  // Closes the folders held open, so that they can be removed.
  void ReleaseFolders();
  // Judges the records below the root folder RootFolder against Final as
  // that root's final path (the one it had when it was checked), instead of
  // asking the system once the first record comes.
  void PinRootFinalPath(const Text& RootFolder, const Text& Final);

 private:
  struct Root {
    Text Path;
    Text Final;  // the root's final path; empty text until asked for
    bool Asked = false;
  };
  enum class Use { File, DeletedFile, Folder };
  Refusal JudgeFile(const Text& Path, std::vector<Root>& Candidates, Use Kind);
  const Text& FinalOf(Root& Owner);
  bool InsideAfterLinks(const Text& Path, Root& Owner);
  bool PlainFolderChain(const Text& Path, const Root& Owner) const;
  bool Hold(const Text& Folder, Root& Owner);

  OwnedRoots roots_;
  std::vector<Root> folders_;
  std::vector<Root> saveFolder_;
  // Folders (as written in the records, with their closing separator) that
  // were opened and found inside their root.
  std::unordered_map<Text, UniqueHandle> heldFolders_;
};
#endif
