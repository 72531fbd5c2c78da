// The folders a run writes into, held open from the game folder down.
//
// The setup runs elevated and writes into the game folder, which ordinary
// users can often change. A folder of the add-on's path that someone has
// replaced by a junction or a symbolic link would lead its writes anywhere,
// so no folder below the game folder is taken by its path alone: each is
// opened without following links, must be a plain folder whose final path
// lies in the final path of the folder above it, and stays open without
// delete sharing until the run ends, so that it cannot be renamed or
// swapped for a link once it was checked. The uninstall folder and the
// folders of saved originals inside it are made with an access list that
// only administrators can change (AccessLists.h).
#pragma once

#include <functional>
#include <unordered_map>

#include "system/WinHandle.h"
#include "text/Text.h"

class UninstallScript;

namespace setup {

class RunFolders {
 public:
  // Whether an existing uninstall folder that is not ours holds the record
  // of an earlier installation that this setup wrote.
  using EarlierCheck = std::function<bool()>;

  RunFolders() = default;
  RunFolders(const RunFolders&) = delete;
  RunFolders& operator=(const RunFolders&) = delete;

  // Opens the game folder GameFolder (links followed: this is the folder
  // the user chose) or, while it does not exist, the deepest folder above
  // it that does, and holds it. UninstallFolder is the add-on's uninstall
  // folder inside it. When not even the drive is there, nothing is held
  // and the folders are taken by their paths (nothing can be written there).
  // Raises AppError when a folder that exists cannot be opened.
  void Begin(const Text& GameFolder, const Text& UninstallFolder, EarlierCheck Earlier);

  // Makes sure of Folder (at or below the game folder, with its closing
  // separator) as described above, each missing folder recorded with
  // "rmDir;" (outermost first) just before it is made. Raises AppError,
  // naming the folder, when one on the way is a link or leads out of the
  // game folder, or when the uninstall folder exists and may not be used.
  // Returns whether Folder exists afterwards (otherwise the last error
  // says why); Made, when given, receives whether this call made it.
  bool Ensure(const Text& Folder, UninstallScript* Script, bool* Made = nullptr);

  // The uninstall folder, made or checked, and "rmDir;" of it recorded in
  // any case (the uninstaller removes it once empty).
  void EnsureUninstallFolder(UninstallScript& Script);

  bool Active() const { return !anchor_.empty(); }
  const Text& GameFolder() const { return game_; }
  const Text& UninstallFolder() const { return uninstall_; }
  // The game folder's final path as it was opened (or that of the folder
  // above it that was opened, with the rest of the path put behind it).
  Text GameFinalPath() const;

  // Lets the folders go (their removal in an undo needs them closed).
  void Release();

 private:
  struct Held {
    win::UniqueHandle Handle;
    Text Final;  // final path, without "\\?\" and closing separator
  };
  bool Open(const Text& Folder, const Text& ParentFinal, bool ExistedBefore, bool InsideUninstall);
  bool JudgeUninstallFolder(win::UniqueHandle& Handle, const Text& Folder);

  Text game_;
  Text uninstall_;
  Text anchor_;  // the folder opened first (the game folder or one above it)
  EarlierCheck earlier_;
  std::unordered_map<Text, Held> held_;  // by upper-cased path with its separator
};

// Whether UninstallFolder holds the uninstall.dat of an earlier
// installation as this setup wrote it: its digest is the one stored in the
// add-on's uninstall entry (which only administrators can write).
bool EarlierScriptTrusted(const Text& UninstallFolder, const Text& UninstallFolderName);

}  // namespace setup
