// A game folder shared by several add-ons of this setup (other products of
// the publisher, or other identities): when a second add-on replaced a file
// that the first had put in place, the second saved the first's file as its
// "original". Taking the first away must then leave the second's file and
// hand the first's saved original (the game's own file) up to the second,
// so that the last add-on to go brings back the game's file. An add-on that
// had created the file (it saved no original) hands up "no file": the
// second's record becomes a deletion. A file that both put there with the
// same bytes is the second's as well, and stays.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "record/Ownership.h"
#include "text/Text.h"

// The program that the uninstall entry at EntryKey names in its
// UninstallString (the setup writes it quoted); empty text when none.
Text UninstallerNamedBy(const Text& EntryKey);

class OtherLayers {
 public:
  // The other uninstall folders in Game whose uninstall.dat their own entry's
  // digest covers, and whose entry names the uninstaller in that folder.
  OtherLayers(const Text& Game, const Text& OwnUninstallFolder);

  // Whether another add-on saved, as its original of Path, exactly what this
  // add-on put there (Ours): that add-on's layer lies above ours.
  bool Above(const Text& Path, const Fingerprint& Ours) const;

  // Above, or a hand-up of Path (PassUp) whose record the layer above holds
  // already while our saved original OurSaved is still ours to move.
  bool HandsUp(const Text& Path, const Fingerprint& Ours, const Text& OurSaved, const Fingerprints& OurRecorded) const;

  // Hands this add-on's saved original OurSaved (empty: there was none) of
  // Path up to the layer above. First that layer's record is written anew,
  // its new digest stored before it (ScriptDigestNext): it notes the new
  // content of its saved file (or its record of Path becomes "Delete;<Path>"
  // and its saved file a "Delete;" of its own). Then BeforeMove runs, and the
  // file moves over that layer's saved one (or that saved file goes). A run
  // that dies between the two is finished by the next (HandsUp). False when
  // it could not; the reason is logged, nothing of ours has gone, and the
  // layer's record is as it was.
  bool PassUp(const Text& Path, const Fingerprint& Ours, const Text& OurSaved, const Fingerprints& OurRecorded,
              const std::function<void()>& BeforeMove = nullptr);

  // Folders that this add-on made and that still hold files of another
  // add-on: their "rmDir;" records go to the add-on whose records name
  // something inside them (in the order given, the outermost first), so
  // that they go with the last add-on that uses them.
  void PassUpFolders(const std::vector<Text>& Folders);

 private:
  struct Installation {
    Text UninstallFolder;
    Text EntryKey;
    std::vector<Text> Lines;
  };
  struct Saved {
    size_t Owner = 0;      // index in installations_
    Text SavedPath;        // its saved original of the path
  };
  const Saved* Find(const Text& Path, const Fingerprint& Ours) const;
  // The layer whose record says that its saved file of Path holds what our
  // record says of OurSaved.
  const Saved* Written(const Text& Path, const Text& OurSaved, const Fingerprints& OurRecorded) const;
  // Stores Lines as the installation's record, its digest first.
  bool Rewrite(Installation& Layer, std::vector<Text> Lines, const std::function<bool()>& Between);
  std::vector<Installation> installations_;
  std::unordered_multimap<Text, Saved> byPath_;  // installed path in capitals
};
