// The folder of the setup's journals (ScriptJournal.h), Windows only.
//
// It lies directly in the program data folder (CSIDL_COMMON_APPDATA), where
// every user may make a folder but none may rename or remove another's. The
// elevated setup makes it with an access list of its own: administrators and
// the system full control, nothing inherited, no access for anyone else, so
// that no program without administrator rights can put a file or a link into
// it. A folder at its name that is not of that kind (made first by a user's
// program, a link, a file) is never used: an empty plain folder and a link
// itself are removed (a link only through a handle of the link, so nothing
// it leads to is touched), anything else is moved aside with what it holds,
// and a fresh folder is made. What cannot be taken out of the way stops the
// run with a message that names it.
#pragma once

#include <functional>

#include "text/Text.h"

// <program data>\<PublisherFolder> Setup-Journale\ with its closing separator.
Text JournalFolderPath();

// Why a folder with the security descriptor Descriptor (a
// SECURITY_DESCRIPTOR) is not a journal folder, in German; empty text when it
// is one: owned by the administrators or the system, its access list
// protected from inheritance, and every access it allows allowed to the
// administrators or the system alone.
Text JournalFolderDescriptorProblem(const void* Descriptor);

// Makes sure that Folder (with its closing separator) is a journal folder:
// checks the one there by a handle that does not follow a link, and makes a
// fresh one where there is none or where the one there is not of its kind.
// False with a German reason when no journal folder can be had.
bool PrepareJournalFolder(const Text& Folder, Text& Problem);

// Tests: the descriptor of an existing folder as SDDL text in place of what
// the system reports (Wine keeps no descriptor: it reports one made from the
// Unix mode bits, owned by the process's user). Empty: the system's.
void SetJournalFolderDescriptorForTests(std::function<Text(const Text& Folder)> Sddl);
