// The archive layer's file writing and error codes in the native build.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>

#include "archive/ZipArchivePlatform.h"

namespace zipplatform {

Text SystemErrorText(uint32_t Code) { return TextFromUtf8(std::strerror(static_cast<int>(Code))); }

bool RemoveFile(const Text& Path) { return unlink(TextToUtf8(Path).c_str()) == 0; }

bool ReplaceWithFile(const Text& From, const Text& To, uint32_t& Error) {
  if (rename(TextToUtf8(From).c_str(), TextToUtf8(To).c_str()) == 0) return true;
  Error = static_cast<uint32_t>(errno);
  return false;
}

void SettleLocalTimeZone() {
  // Without TZ, glibc's mktime() looks at /etc/localtime again on every
  // call, under a lock of the whole process: with 50,000 entries and a
  // handle per extraction worker that was a third of an extraction's time.
  // TZ naming that same file makes it read once; the zone stays the same.
  if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
  tzset();
}

bool IsNameTaken(uint32_t Code) { return Code == EEXIST; }

bool IsFolderMissing(uint32_t Code) { return Code == ENOENT; }

uint32_t SystemCodeFor(ZipStatus Status, int ZipError) {
  switch (Status) {
    case ZipStatus::Ok: return 0;
    case ZipStatus::NotOpen: return EINVAL;
    case ZipStatus::UnsafeName: return EINVAL;
    case ZipStatus::WrongPassword: return EACCES;
    case ZipStatus::DataError: return EBADMSG;
    case ZipStatus::Unsupported: return ENOTSUP;
    case ZipStatus::OpenFailed: return ZipError == ZIP_ER_NOENT ? ENOENT : EINVAL;
    case ZipStatus::ReadError: return ZipError == ZIP_ER_MEMORY ? ENOMEM : EIO;
    case ZipStatus::WriteError: return EIO;
  }
  return EIO;
}

void PublishError(uint32_t) {}

unsigned long ProcessNumber() {
  static const unsigned long number = static_cast<unsigned long>(getpid());
  return number;
}

bool OutputFile::Create(const Text& Path, uint32_t& Error) {
  const int fd = open(TextToUtf8(Path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    Error = static_cast<uint32_t>(errno);
    return false;
  }
  file_ = fd;
  return true;
}

bool OutputFile::Write(const uint8_t* Data, size_t Size, uint32_t& Error) {
  while (Size > 0) {
    ssize_t written = write(static_cast<int>(file_), Data, Size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Error = written == 0 ? ENOSPC : static_cast<uint32_t>(errno);
      return false;
    }
    Data += written;
    Size -= static_cast<size_t>(written);
  }
  return true;
}

void OutputFile::SetModified(time_t When) {
  if (When <= 0) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = When;
  times[1].tv_nsec = 0;
  futimens(static_cast<int>(file_), times);
}

bool OutputFile::Close(uint32_t* Error) {
  if (file_ == -1) return true;
  bool ok = close(static_cast<int>(file_)) == 0;
  if (!ok && Error) *Error = static_cast<uint32_t>(errno);
  file_ = -1;
  return ok;
}

}  // namespace zipplatform
