// Test archives: the one ZIP writer of the tests (libzip, traditional PKWARE
// encryption with the build's archive password unless an entry says
// otherwise), and the same entries laid down as a folder tree for the
// publisher's packer.
#pragma once

#include <string>
#include <vector>

#include "text/Text.h"

namespace testsupport {

// The build's archive password (a build setting).
inline const Text kArchivePassword = TextFromUtf8(ADDON_ARCHIVE_PASSWORD);

// One entry. A name ending in "/" is a folder entry.
struct ArchiveEntry {
  std::string Name;      // UTF-8, "/" separators
  std::string Data;
  std::string Password;  // empty: the build's password
  bool Plain = false;    // stored without encryption
};

// Writes the archive with the entries in the given order. False when
// libzip refused.
bool WriteArchive(const Text& Path, const std::vector<ArchiveEntry>& Entries);

// Writes the entries as files and folders below Folder, creating Folder and
// the folders on the way.
void WriteTree(const Text& Folder, const std::vector<ArchiveEntry>& Entries);

}  // namespace testsupport
