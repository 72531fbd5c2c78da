// The access lists of the folders that only administrators may change: the
// uninstaller's private temporary folder, and the add-on's uninstall folder
// with the saved originals in the game's folder, which ordinary users can
// often write.
//
// Each list is protected (nothing is inherited from the folder above), is
// inherited by what is put inside, and names the administrators as owner.
// A folder gets its list as it is made, so that there is no moment in which
// it carries the list of the folder above. The Windows half (handles,
// descriptors) is in AccessLists.win.h.
#pragma once

#include <cstdint>
#include <functional>

#include "text/Text.h"

enum class AccessList {
  // Full control for the system and the administrators, nobody else.
  AdminOnly,
  // The same, and read & execute for the users.
  AdminsChangeUsersRead,
};

// The list in the system's descriptor language (SDDL).
Text AccessListSddl(AccessList List);

// Makes the one folder Path (its parent must exist) with List from creation
// on. False with the system's code in Error when it cannot be made (also
// when something is at Path already: ERROR_ALREADY_EXISTS).
bool MakeFolderWithAccessList(const Text& Path, AccessList List, uint32_t& Error);

// Gives the existing file or folder at Path List and its owner (an
// elevated process may name the administrators as owner). Links on the way
// are followed: for paths that nobody else can change.
bool ApplyAccessList(const Text& Path, AccessList List);

// Whether a folder may be trusted to hold what only administrators may
// change, judged from its owner and its list.
enum class AccessVerdict {
  Trusted,         // owned by the administrators or the system, nobody else may write
  ForeignOwner,    // someone else owns it (and may therefore change its list)
  OthersMayWrite,  // its list lets others write, delete or change it
  Unreadable,      // its owner or list cannot be read (or it has no list)
};

// A short German description of Verdict, for messages and the log.
Text AccessVerdictText(AccessVerdict Verdict);

// The verdict for a descriptor given in SDDL (tests, logs).
AccessVerdict JudgeAccessListSddl(const Text& Sddl);

// Test seam: receives every folder or file given a list (made or applied)
// with the list as SDDL read back from the descriptor that was handed to
// the system. The system under test (Wine) does not keep owners and lists,
// so the tests compare what the programs asked for. Empty: none.
void SetAccessListProbeForTests(std::function<void(const Text& Path, const Text& Sddl)> Probe);
// Test seam: answers for the system when the owner and list of an open
// folder are read, given the path it was opened by (as the probe named it):
// SDDL, or empty text for the system's own answer. Empty: none.
void SetAccessListReaderForTests(std::function<Text(const Text& Path)> Reader);
