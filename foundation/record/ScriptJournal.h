// The installation run's write-ahead journal: every line that the run adds
// to its uninstall script reaches this file before the change it describes,
// so that a run which is killed (task manager, crash, power loss) leaves a
// record of everything it touched. A finished run removes the journal; the
// next start of the setup finds the journal of a run that did not finish and
// takes that run back with the undo replay (ScriptReplay.h).
//
// The file lies in the journal folder below the program data folder
// (JournalFolder.win.h), which the elevated setup makes for administrators
// and the system alone, so no program without those rights can put a file
// or a link at its name; the journal is made as a new file and renamed and
// deleted through its handle. It is one per add-on and machine, as the
// changes it records are: the setup of any account finds it. Earlier
// versions kept it in the user's temporary folder (EarlierPathFor), which
// every program of the user may write; a journal left there is still read
// and taken back once, and nothing is written there any more. Wherever a
// journal is read, its lines are trusted only by their seals: every line
// begins with 32 hexadecimal digits of HMAC-SHA256 over the seal of the line
// before and the line's own UTF-8 bytes, under a random key of the run. The
// key lives in the registry (HKEY_LOCAL_MACHINE, 32-bit view, key
// KeyPathFor(journal)), created with an access list that admits
// administrators and the system only, and goes with the journal. Read
// gives back a journal's lines only when every line carries its seal; a
// journal without its key, with a line changed, added, removed or moved is
// refused whole.
//
// The file is UTF-8 with its byte-order mark, one line per record ending in
// CR LF, "<seal> <line>". Its first line names the run and is never replayed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "text/Text.h"
#include "system/File.h"

// A journal as the next start finds it.
struct JournalContents {
  enum class State {
    Missing,   // no journal: nothing to take back
    Sealed,    // every line carries its seal; Lines holds them
    Rejected,  // not written by a run of this setup, or changed since; Reason says why
    InUse,     // a program writes it: the journal of a setup that runs now (of
               // another account, say); it is neither read nor touched
  };
  State Kind = State::Missing;
  std::vector<Text> Lines;  // without their seals; line 0 names the run
  Text Reason;              // German
};

class ScriptJournal {
 public:
  // Lines are written to the file as they come, before the change they
  // describe, so a killed process leaves them with the system. A "Move;"
  // line (a file the run did not make is about to move away) is forced onto
  // the disk at once; the others in batches: when a line arrives at least
  // FlushAfterMs after the last forced write, and by Flush.
  static constexpr unsigned FlushAfterMs = 500;

  ScriptJournal();
  ~ScriptJournal();
  ScriptJournal(const ScriptJournal&) = delete;
  ScriptJournal& operator=(const ScriptJournal&) = delete;

  // The journal of the add-on whose uninstall folder is called
  // UninstallFolderName: <journal folder>\<uninstall folder name>.journal.
  static Text PathFor(const Text& UninstallFolderName);
  // Where earlier versions of the setup kept that journal: the user's
  // temporary folder, <uninstall folder name>.install-journal. Only read.
  static Text EarlierPathFor(const Text& UninstallFolderName);
  // The registry key (below HKEY_LOCAL_MACHINE, 32-bit view) that holds the
  // seal key of the journal at JournalPath: SOFTWARE\<its file name>. The
  // journal's place is one per machine, so is the key; at the earlier place
  // (one per account, one key name for all) a key is only ever removed with
  // a journal that it sealed (Remove, SetAside).
  static Text KeyPathFor(const Text& JournalPath);

  // Creates the journal at Path with a new seal key and FirstLine as its
  // first line, on the disk when this returns. In the journal folder, that
  // folder is checked or made first (JournalFolder.win.h). A file at Path is
  // deleted, then the journal is made as a new file. Raises AppError when the
  // folder, the file or the key cannot be had.
  void Begin(const Text& Path, const Text& FirstLine);
  bool Active() const { return file_.IsOpen(); }
  const Text& Path() const { return path_; }

  // Writes one line. Raises AppError (a full disk, say); the caller must then
  // not make the change the line describes.
  void Add(const Text& Line);
  // Forces what was written onto the disk. Raises AppError.
  void Flush();
  // Closes and deletes the journal and its key: the run it describes needs
  // no undo. False when the file could not be deleted: it then keeps its
  // key, so that the next start still reads it as this setup's.
  bool Discard();
  // Closes the journal and leaves the file and its key where they are (as a
  // killed process would); for tests of the recovery.
  void Release();

  // Tests of the recovery: Switch is asked after every line that reached
  // the file (with the line) and before the journal is discarded (with empty
  // text); when it says true, the journal is released as a killed process
  // would leave it and AppError is raised, so that the run ends at once and
  // (its journal no longer active) takes nothing back. Empty: no switch.
  static void SetKillSwitchForTests(std::function<bool(const Text& Line)> Switch);
  // Tests of the rollback: asked like the kill switch (first); when it says
  // true, AppError is raised with the journal still active, as if the step
  // after that line had failed, so that the run takes itself back.
  static void SetFailSwitchForTests(std::function<bool(const Text& Line)> Switch);

  // The journal at Path with every seal checked. A last line cut short (the
  // process was killed while writing it) was never followed by its change
  // and is left out. Never raises.
  static JournalContents Read(const Text& Path);
  // Removes the journal at Path and its key (after its undo), the file
  // through its handle; false when the file could not be deleted (its key
  // then stays with it). Without a file, the key of a journal in the journal
  // folder is removed, one at the earlier place stays (it may be another
  // account's).
  static bool Remove(const Text& Path);
  // Moves a refused journal out of the way through its handle, to Path +
  // ".abgewiesen"; the new path, or empty text when the file could not be
  // moved (it is then deleted). In the journal folder an older file there is
  // replaced and the journal's key is removed; at the earlier place neither.
  static Text SetAside(const Text& Path);

 private:
  class Sealer;
  void Write(const std::string& Bytes);
  // Line with its seal, as the file holds it; the seal chain moves on.
  std::string SealedLine(const Text& Line);
  // Writes the sealed lines that wait (fingerprints after their records).
  void WriteHeld();
  void KillWhenSwitched(const Text& Line);
  File file_;
  Text path_;
  std::string key_;
  std::unique_ptr<Sealer> sealer_;  // with key_, made on the first line
  std::string seal_;
  bool unflushed_ = false;
  unsigned long long lastFlush_ = 0;
  std::string held_;                // sealed lines not yet written
  std::vector<Text> heldLines_;     // the same lines, as added
  std::vector<Text> writtenLines_;  // written by the last write, for the kill switch
};
