// Read-only access to the file that may carry a language block. The setup
// opens its own running executable, so others may read and write the file
// while it is open.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/Text.h"

class LanguageFile {
 public:
  explicit LanguageFile(const Text& Path);
  ~LanguageFile();
  LanguageFile(const LanguageFile&) = delete;
  LanguageFile& operator=(const LanguageFile&) = delete;

  bool IsOpen() const;
  bool Size(uint64_t& Bytes) const;
  // Reads exactly Count bytes at Offset; false on any shortfall.
  bool ReadAt(uint64_t Offset, void* Buffer, size_t Count) const;

 private:
  void* handle_ = nullptr;
};
