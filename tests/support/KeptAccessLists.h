// Owners and access lists kept as Windows keeps them, for the tests under
// Wine, which keeps none (it reports the user as the owner of every file
// and turns a list into Unix mode bits). While an instance lives, every
// list that the programs' code gives a folder (AccessLists.h) is noted, and
// reading the list of that folder gives it back; other folders read as the
// system tells.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "system/AccessLists.h"
#include "text/PathText.h"
#include "text/TextTools.h"

namespace installtest {

class KeptAccessLists {
 public:
  KeptAccessLists() {
    SetAccessListProbeForTests([this](const Text& Path, const Text& Sddl) {
      kept_[Key(Path)] = Sddl;
      Given.emplace_back(WithSeparator(Path), Sddl);
    });
    SetAccessListReaderForTests([this](const Text& Path) {
      const auto kept = kept_.find(Key(Path));
      return kept == kept_.end() ? Text() : kept->second;
    });
  }
  ~KeptAccessLists() {
    SetAccessListProbeForTests(nullptr);
    SetAccessListReaderForTests(nullptr);
  }
  KeptAccessLists(const KeptAccessLists&) = delete;
  KeptAccessLists& operator=(const KeptAccessLists&) = delete;

  // Makes Folder as the setup makes its uninstall folder.
  static bool MakeOwnFolder(const Text& Folder) {
    uint32_t error = 0;
    return MakeFolderWithAccessList(Folder, AccessList::AdminsChangeUsersRead, error);
  }

  // Every folder given a list, with a closing separator, and the list.
  std::vector<std::pair<Text, Text>> Given;

 private:
  static Text Key(const Text& Path) { return UpperCaseText(WithSeparator(Path)); }
  std::map<Text, Text> kept_;
};

}  // namespace installtest
