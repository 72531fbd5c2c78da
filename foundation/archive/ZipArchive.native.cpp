// The archive layer's final rename and error codes in the native build.
#include <sched.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstdio>

#include "archive/ZipArchivePlatform.h"

namespace zipplatform {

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

uint32_t WriteStoppedCode() { return ENOSPC; }

void PublishError(uint32_t) {}

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

unsigned long ProcessNumber() {
  static const unsigned long number = static_cast<unsigned long>(getpid());
  return number;
}

}  // namespace zipplatform
