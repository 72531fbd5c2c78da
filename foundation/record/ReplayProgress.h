// The uninstaller's write-ahead note of the records it has begun, beside
// the script it replays, so that a replay which dies (a crash, a power cut,
// the task manager) is finished by the next run and never undone by it.
//
// Most records can be carried out twice: a file already deleted, a value
// already gone, is what they ask for. A "Move;" cannot: once the saved
// original is back at the installed path, that path holds the game's file,
// and a second run that saw only the missing saved file would delete it.
// So before a "Move;" is carried out its line is noted here and forced onto
// the disk; a later run that finds the saved file gone and the line noted
// knows that the original went back, and leaves it. A saved file that is
// gone without such a note was lost; the run then leaves the installed file
// alone and names it.
//
// The note can only ever keep the replay from touching a file, never make
// it act: a note that someone forged or that belongs to another script makes
// a lost original count as put back, and changes nothing on the disk.
//
// The file: UTF-8 with its byte-order mark, CR LF; line 0 "Skript=<digest of
// the script, 64 hex digits>", then one "Begonnen=<line index>;<line>" per
// record begun. A note of another script is replaced at the first record
// that is noted; a last line cut short (the run died while writing it) was
// never followed by its change and counts as not written.
#pragma once

#include <cstddef>
#include <set>
#include <utility>

#include "system/File.h"
#include "text/Text.h"

class ReplayProgress {
 public:
  // The note beside the script in ScriptFolder (with its closing separator).
  static Text PathFor(const Text& ScriptFolder);

  // Reads what earlier runs of the script with the digest Digest noted at
  // Path. Never raises: a note that cannot be read counts as none.
  void Open(const Text& Path, const Text& Digest);
  // Whether Line (at Index of the script) was begun by this run or an earlier
  // one of the same script.
  bool Begun(size_t Index, const Text& Line) const;
  // Notes Line (at Index) as begun; on the disk when this returns. Raises
  // AppError when it cannot be written: the record must then wait.
  void Begin(size_t Index, const Text& Line);
  // Closes and deletes the note: its script is done, or written anew with
  // just the records still to do. False when it cannot be deleted.
  bool Remove();

 private:
  void Write(const Text& Line);
  File file_;
  Text path_;
  Text digest_;
  bool current_ = false;  // the file at path_ is this script's note
  std::set<std::pair<size_t, Text>> begun_;
};
