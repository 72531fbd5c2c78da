// The file under the archive's libzip source: opened once for reading, its
// size and time learnt then, read at explicit offsets. Its platform parts
// are in ZipFileSource.win.cpp and ZipFileSource.native.cpp; only
// ZipFileSource.cpp uses it.
#pragma once

#include <cstdint>
#include <ctime>

#include "text/Text.h"
#include "archive/ZipFileSource.h"

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile() { Close(); }

  // Others may keep the file open meanwhile, as with libzip's own sources.
  bool Open(const Text& Path, ZipFileSourceError& Error);
  // Reads up to Size bytes at Offset; returns the count, 0 at the end, -1 on
  // an error (its system code in SystemError).
  int64_t ReadAt(uint64_t Offset, void* Data, size_t Size, int& SystemError);
  void Close();

  uint64_t Size() const { return size_; }
  time_t Modified() const { return modified_; }

 private:
  intptr_t file_ = -1;  // the HANDLE on Windows, the file descriptor natively; -1: none
  uint64_t size_ = 0;
  time_t modified_ = 0;
};
