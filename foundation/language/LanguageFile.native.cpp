/*
 * Opens a regular file, reports its current size and reads exact ranges through one descriptor. A
 * failed open leaves handle_ null, and the other methods then return false.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "language/LanguageFile.h"

LanguageFile::LanguageFile(const Text& Path) {
  const std::string name = TextToUtf8(Path);
  // Non-blocking so that a named pipe cannot stall the open; only regular
  // files are read.
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // The descriptor lives in its own int on the heap because 0 is a valid descriptor, while a null
  // handle_ must mean "not open".
  handle_ = new int(fd);
}

LanguageFile::~LanguageFile() {
  if (handle_) {
    ::close(*static_cast<int*>(handle_));
    delete static_cast<int*>(handle_);
  }
}

bool LanguageFile::IsOpen() const { return handle_ != nullptr; }

bool LanguageFile::Size(uint64_t& Bytes) const {
  struct stat st;
  if (!handle_ || ::fstat(*static_cast<int*>(handle_), &st) != 0 || st.st_size < 0) return false;
  Bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

bool LanguageFile::ReadAt(uint64_t Offset, void* Buffer, size_t Count) const {
  if (!handle_) return false;
  const int fd = *static_cast<int*>(handle_);
  auto* out = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    const ssize_t got = ::pread(fd, out, Count, static_cast<off_t>(Offset));
    if (got < 0 && errno == EINTR) continue;
    // Zero bytes means the file ended before Count was reached; Buffer may already be partly
    // filled then.
    if (got <= 0) return false;
    out += got;
    Offset += static_cast<uint64_t>(got);
    Count -= static_cast<size_t>(got);
  }
  return true;
}
