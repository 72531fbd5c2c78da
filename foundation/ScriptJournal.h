// The installation run's write-ahead journal: every line that the run adds
// to its uninstall script reaches this file before the change it describes,
// so that a run which is killed (task manager, crash, power loss) leaves a
// record of everything it touched. A finished run removes the journal; the
// next start of the setup finds the journal of a run that did not finish and
// takes that run back with the undo replay (ScriptReplay.h).
//
// The file is UTF-8 with its byte-order mark, one line per record ending in
// CR LF, so LoadScriptFile reads it. Its first line names the run and is
// never replayed.
#pragma once

#include <cstddef>
#include <string>

#include "Text.h"
#include "WinHandle.h"

class ScriptJournal {
 public:
  // Lines are written to the file as they come, before the change they
  // describe, so a killed process leaves them with the system. They are
  // forced onto the disk in batches: when a line arrives at least FlushAfterMs
  // after the last forced write, and by Flush.
  static constexpr unsigned FlushAfterMs = 500;

  ScriptJournal() = default;
  ~ScriptJournal();
  ScriptJournal(const ScriptJournal&) = delete;
  ScriptJournal& operator=(const ScriptJournal&) = delete;

  // The journal of the add-on whose uninstall folder is called
  // UninstallFolderName: a file of its own in the system's temporary folder.
  static Text PathFor(const Text& UninstallFolderName);

  // Creates the journal at Path (replacing a file there) with FirstLine as
  // its first line, on the disk when this returns. Raises AppError when the
  // file cannot be written.
  void Begin(const Text& Path, const Text& FirstLine);
  bool Active() const { return file_.Valid(); }
  const Text& Path() const { return path_; }

  // Writes one line. Raises AppError (a full disk, say); the caller must then
  // not make the change the line describes.
  void Add(const Text& Line);
  // Forces what was written onto the disk. Raises AppError.
  void Flush();
  // Closes and deletes the journal: the run it describes needs no undo.
  void Discard();
  // Closes the journal and leaves the file where it is (as a killed process
  // would); for tests of the recovery.
  void Release();

 private:
  void Write(const std::string& Bytes);
  UniqueHandle file_;
  Text path_;
  bool unflushed_ = false;
  unsigned long long lastFlush_ = 0;
};
