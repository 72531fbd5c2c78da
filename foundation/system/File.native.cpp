// The file over a POSIX descriptor.
#include "system/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// Owns one descriptor and closes it.
class UniqueDescriptor {
 public:
  UniqueDescriptor() noexcept = default;
  ~UniqueDescriptor() { Reset(); }
  UniqueDescriptor(const UniqueDescriptor&) = delete;
  UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;

  int Get() const noexcept { return fd_; }
  bool Valid() const noexcept { return fd_ >= 0; }
  // Takes over Fd and closes the descriptor held before; the default of -1 just empties the owner.
  void Reset(int Fd = -1) noexcept {
    const int old = std::exchange(fd_, Fd);
    if (old >= 0) ::close(old);
  }
  // Closes what is held; false (errno set) when close() reports a failure.
  bool Close() noexcept {
    // Emptied before close(), so that after a failed close the destructor does not close the same
    // number again, which may by then belong to another file.
    const int old = std::exchange(fd_, -1);
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace

struct File::Owner {
  UniqueDescriptor Descriptor;
};

File::File() noexcept = default;
File::~File() = default;
File::File(File&& Other) noexcept = default;
// Replacing owner_ destroys the previous owner, which closes its file without reporting a failure;
// call Close() first where that matters.
File& File::operator=(File&& Other) noexcept = default;

File::Owner& File::Held() {
  if (!owner_) owner_ = std::make_unique<Owner>();
  return *owner_;
}

bool File::IsOpen() const noexcept { return owner_ && owner_->Descriptor.Valid(); }

bool File::OpenForReading(const Text& Path, FileShare, FileReading) {
  Close();
  // Non-blocking so that a named pipe cannot stall the open; only regular
  // files are read.
  const int fd = ::open(TextToUtf8(Path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(static_cast<uint32_t>(errno));
  // Owned from here on, so the checks below only need Reset() to close it when they refuse the
  // file.
  Held().Descriptor.Reset(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    // Saved first, because the close in Reset() may change errno.
    const int code = errno;
    owner_->Descriptor.Reset();
    return Fail(static_cast<uint32_t>(code));
  }
  // open() accepts a folder for reading only, so it is turned away here.
  if (!S_ISREG(info.st_mode)) {
    owner_->Descriptor.Reset();
    return Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
  }
  error_ = 0;
  return true;
}

bool File::CreateForWriting(const Text& Path, FileCreation How, FileShare) {
  Close();
  int flags = O_WRONLY | O_CLOEXEC;
  switch (How) {
    // O_EXCL makes the check for the name and the creation one step, so two programs cannot both
    // create the file.
    case FileCreation::New: flags |= O_CREAT | O_EXCL; break;
    case FileCreation::Replace: flags |= O_CREAT | O_TRUNC; break;
    // Without O_CREAT a missing file makes the open fail instead of being created.
    case FileCreation::AppendExisting: flags |= O_APPEND; break;
  }
  const int fd = ::open(TextToUtf8(Path).c_str(), flags, 0666);
  if (fd < 0) return Fail(static_cast<uint32_t>(errno));
  Held().Descriptor.Reset(fd);
  error_ = 0;
  return true;
}

bool File::ReadAt(uint64_t Offset, void* Buffer, size_t Count, size_t& Got) {
  Got = 0;
  if (!IsOpen()) return Fail(EBADF);
  for (;;) {
    const ssize_t got = ::pread(owner_->Descriptor.Get(), Buffer, Count, static_cast<off_t>(Offset));
    // A short count is a success too; ReadExactlyAt asks for the rest. Only a call interrupted by
    // a signal is repeated here.
    if (got >= 0) {
      Got = static_cast<size_t>(got);
      return true;
    }
    if (errno != EINTR) return Fail(static_cast<uint32_t>(errno));
  }
}

bool File::Write(const void* Data, size_t Count) {
  if (!IsOpen()) return Fail(EBADF);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  while (Count > 0) {
    // The system may take only a part: if it takes 4 of 10 bytes, the next round starts at byte 4
    // with 6 left.
    const ssize_t written = ::write(owner_->Descriptor.Get(), bytes, Count);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return Fail(static_cast<uint32_t>(errno));
    // Ends the loop, which would otherwise go round forever without progress.
    if (written == 0) return Fail(0);
    bytes += written;
    Count -= static_cast<size_t>(written);
  }
  return true;
}

bool File::Size(uint64_t& Bytes) {
  if (!IsOpen()) return Fail(EBADF);
  struct stat info;
  if (::fstat(owner_->Descriptor.Get(), &info) != 0) return Fail(static_cast<uint32_t>(errno));
  if (info.st_size < 0) return Fail(EINVAL);
  Bytes = static_cast<uint64_t>(info.st_size);
  return true;
}

bool File::Modified(time_t& When) {
  if (!IsOpen()) return Fail(EBADF);
  struct stat info;
  if (::fstat(owner_->Descriptor.Get(), &info) != 0) return Fail(static_cast<uint32_t>(errno));
  When = info.st_mtime > 0 ? info.st_mtime : 0;
  return true;
}

bool File::SetModified(time_t When) {
  if (!IsOpen()) return Fail(EBADF);
  if (When < 0) return Fail(EINVAL);
  struct timespec times[2];
  times[0].tv_sec = 0;
  // Leaves the access time as it is; only the second entry, the time of the last write, is set.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = When;
  times[1].tv_nsec = 0;
  if (::futimens(owner_->Descriptor.Get(), times) != 0) return Fail(static_cast<uint32_t>(errno));
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return Fail(EBADF);
  if (::fsync(owner_->Descriptor.Get()) != 0) return Fail(static_cast<uint32_t>(errno));
  return true;
}

bool File::Close() {
  if (!IsOpen()) return true;
  // The owner is empty afterwards even on failure, so a second Close() returns true and the
  // failure is reported only once.
  if (!owner_->Descriptor.Close()) return Fail(static_cast<uint32_t>(errno));
  return true;
}

// ENOENT covers both a missing file and a missing folder on the way, for which Windows has two
// codes.
bool IsMissingFileError(uint32_t Code) { return Code == ENOENT; }
