// A read-only libzip source over one file on disk.
//
// libzip's own file sources seek before every read and ask the file system
// for the file's details whenever an entry is opened; for an archive of many
// small entries those calls cost more than the data. This source reads at
// explicit offsets through a read-ahead buffer and answers every other
// question from what it learnt when it opened the file.
#ifndef ADDON_ZIPFILESOURCE_H
#define ADDON_ZIPFILESOURCE_H

#include <cstdint>

#include "text/Text.h"

typedef struct zip_source zip_source_t;

struct ZipFileSourceError {
  int ZipError = 0;         // ZIP_ER_NOENT when the file is missing, ZIP_ER_OPEN otherwise
  uint32_t SystemError = 0; // errno, or the Windows error code
};

// Opens Path for reading (others may keep it open, as with libzip's own
// file sources) and wraps it
// as a seekable libzip source that owns the file. Returns nullptr and fills
// Error when the file cannot be opened.
zip_source_t* CreateZipFileSource(const Text& path, ZipFileSourceError& error);

#endif
