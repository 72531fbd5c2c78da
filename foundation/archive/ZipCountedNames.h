// The entries' names as the archive's central directory counts them.
//
// A ZIP name is counted, not terminated, so it can hold a NUL byte. libzip
// hands names over as C strings: such a byte becomes a blank in the stored
// name and cuts a name from the Unicode path field short. Either way the
// entry would land somewhere else than it says (two entries "a<NUL>x" and
// "a<NUL>y" could both become "a"). This reader walks the central directory
// itself, so that the archive layer can refuse such names as malformed.
#pragma once

#include <string>
#include <vector>

#include "text/Text.h"

// For every entry, in the order of the central directory (libzip's order):
// the counted bytes of its name (or of its Unicode path field) when they
// hold a NUL byte, an empty string otherwise. An empty list when the
// directory cannot be read (libzip's own reading then stands alone).
std::vector<std::string> NamesHoldingNul(const Text& ArchivePath);
