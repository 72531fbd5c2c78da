// The archive file in the native build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>

#include "archive/ZipReadOnlyFile.h"

bool ReadOnlyFile::Open(const Text& Path, ZipFileSourceError& Error) {
  const int fd = open(TextToUtf8(Path).c_str(), O_RDONLY | O_CLOEXEC);
  // The descriptor is stored before it is checked, so the Close calls below work for both
  // failures: -1 is left alone, an open descriptor is closed.
  file_ = fd;
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) {
    Error.SystemError = static_cast<uint32_t>(errno);
    Error.ZipError = errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN;
    Close();
    return false;
  }
  // Opening a directory read-only succeeds here, so the file type needs its own test.
  if (!S_ISREG(info.st_mode)) {
    Error.SystemError = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    Error.ZipError = ZIP_ER_OPEN;
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  modified_ = info.st_mtime;
  return true;
}

int64_t ReadOnlyFile::ReadAt(uint64_t Offset, void* Data, size_t Size, int& SystemError) {
  for (;;) {
    ssize_t got = pread(static_cast<int>(file_), Data, Size, static_cast<off_t>(Offset));
    // A short read is handed back as it is; 0 means the end of the file.
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    SystemError = errno;
    return -1;
  }
}

void ReadOnlyFile::Close() {
  if (file_ >= 0) close(static_cast<int>(file_));
  file_ = -1;
}
