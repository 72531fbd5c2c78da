// What the uninstaller may touch, as the file system tells it: the
// Windows part of ReplayRoots.h.
#pragma once

#include <memory>
#include <optional>

#include "record/Ownership.h"
#include "record/ReplayRoots.h"
#include "system/WinHandle.h"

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

// A folder that a RecordJudge holds open, and its final path when it was
// opened.
struct HeldFolder {
  win::UniqueHandle Handle;
  Text Final;
};

// The file of a "Delete;" record by its name inside the folder that the
// judge held when it let the record in; it keeps that folder open.
struct HeldName {
  std::shared_ptr<const HeldFolder> Folder;
  Text Name;
};

enum class HeldDeletion {
  Deleted,         // it held what was recorded (or nothing was recorded), and it is gone
  ChangedSince,    // it holds something else now: it stays
  Missing,         // no such name in the folder (judge it again from its path)
  LeadsElsewhere,  // a link that leads out of the folder: left alone
  NotDeleted,      // it could not be opened, read or deleted (held by another program, read-only ...)
};

// Opens the file once, reads it to its end against Recorded (when given),
// and deletes it through the same handle when it holds what was recorded: the
// file that was checked is the file that goes. Touches nothing of the judge,
// so it may run on any thread while the folder is held by Target.
HeldDeletion DeleteHeldIfUnchanged(const HeldName& Target, const Fingerprint* Recorded);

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
  // The file of a "Delete;" record that Judge let in, by its name inside
  // its held folder; nothing when its folder is not held (Carry then goes by
  // the path).
  std::optional<HeldName> HeldTarget(const ScriptRecord& Record) const;
  // Closes the folders held open, so that they can be removed (a HeldName
  // handed out keeps its folder open until it goes).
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
  // Carries out a "Move;" or "RenDel;" through the handles of its held
  // folders: the files are opened and renamed by name inside them, so that a
  // folder swapped for a link since the judgement leads nowhere. Nothing
  // when a folder of the record is not held (the record goes by its paths).
  std::optional<Refusal> CarryThroughFolders(const ScriptRecord& Record, bool& Done);

  OwnedRoots roots_;
  std::vector<Root> folders_;
  std::vector<Root> saveFolder_;
  // Folders (as written in the records, with their closing separator) that
  // were opened and found inside their root.
  std::unordered_map<Text, std::shared_ptr<const HeldFolder>> heldFolders_;
};
