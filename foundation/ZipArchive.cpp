// The archive layer on libzip. Platform details (file creation, renaming,
// error codes) stay in the small section at the top; everything below it is
// the same on Windows and Linux.
#include "ZipArchive.h"

#include <zip.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

#include "DebugLog.h"
#include "ZipFileSource.h"

#ifdef _WIN32
#include <windows.h>

#include "Win_Errors.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Read buffer of one extraction; the peak memory of an extraction does not
// depend on the size of the entry or of the archive.
constexpr size_t kBufferSize = 256 * 1024;

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';
// The longest path Windows takes at all (with the \\?\ prefix).
constexpr size_t kLongestPath = 32767;
constexpr uint32_t kPathTooLong = ERROR_FILENAME_EXCED_RANGE;

uint32_t LastSystemError() { return GetLastError(); }

// Falls back to the bare number, so a message built from this has a reason even for a code without
// system text.
Text SystemErrorText(uint32_t code) {
  Text message = SystemMessageText(code);
  return message.empty() ? UIntToText(code) : message;
}

bool IsFolder(const Text& path) {
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Also fails when the folder already exists; CreateFolderChain asks IsFolder afterwards to tell
// that case from a real failure.
bool MakeFolder(const Text& path, uint32_t& error) {
  if (CreateDirectoryW(W(path), nullptr)) return true;
  error = GetLastError();
  return false;
}

bool RemoveFile(const Text& path) { return DeleteFileW(W(path)) != 0; }

// Moves the finished temporary file over the target. A read-only target is
// replaced as well: overwriting is what the caller asked for.
bool ReplaceFile(const Text& from, const Text& to, uint32_t& error) {
  if (MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING)) return true;
  // Saved at once, because the attribute calls below can replace the thread's last error.
  error = GetLastError();
  DWORD attributes = GetFileAttributesW(W(to));
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesW(W(to), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING)) return true;
    error = GetLastError();
    // The second move failed too, so the old target is still there and gets its read-only
    // attribute back. After a successful move the new file does not inherit that attribute.
    SetFileAttributesW(W(to), attributes);
  }
  return false;
}

// Owns the handle of one file being written. Extract calls Create, Write, SetModified and Close in
// this order; the destructor closes whatever an early return left open.
class OutputFile {
 public:
  ~OutputFile() { Close(); }
  // Creates a new file; fails with ERROR_FILE_EXISTS when there is one.
  bool Create(const Text& path, uint32_t& error) {
    handle_ = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ != INVALID_HANDLE_VALUE) return true;
    error = GetLastError();
    return false;
  }
  bool Write(const uint8_t* data, size_t size, uint32_t& error) {
    while (size > 0) {
      // WriteFile takes a 32-bit length, so a larger block goes out in pieces of at most 1 GiB.
      // The loop also carries on after a short write, from the first byte not yet written.
      DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
      DWORD written = 0;
      if (!WriteFile(handle_, data, chunk, &written, nullptr) || written == 0) {
        error = written == 0 && GetLastError() == 0 ? ERROR_WRITE_FAULT : GetLastError();
        return false;
      }
      data += written;
      size -= written;
    }
    return true;
  }
  void SetModified(time_t when) {
    // Seconds since 1970 to 100-ns units since 1601.
    if (when <= 0) return;
    ULARGE_INTEGER value;
    // 11644473600 is the number of seconds between the two epochs. For example, when = 1 gives
    // 11644473601 * 10000000 = 116444736010000000.
    value.QuadPart = (static_cast<unsigned long long>(when) + 11644473600ull) * 10000000ull;
    FILETIME time{value.LowPart, value.HighPart};
    SetFileTime(handle_, nullptr, nullptr, &time);
  }
  // May be called repeatedly: the handle is forgotten even when closing failed, so the destructor
  // does not close it a second time. Pass error to learn the reason for a failure, which the
  // destructor cannot report.
  bool Close(uint32_t* error = nullptr) {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    bool ok = CloseHandle(handle_) != 0;
    if (!ok && error) *error = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Windows codes for what libzip reports, so that a caller reading the
// thread's last error after a failed extraction learns the reason.
uint32_t SystemCodeFor(ZipStatus status, int zipError) {
  // zipError refines three of the cases, for example OpenFailed with ZIP_ER_NOENT becomes "file
  // not found", while other open failures count as a bad format.
  switch (status) {
    case ZipStatus::Ok: return ERROR_SUCCESS;
    case ZipStatus::NotOpen: return ERROR_INVALID_PARAMETER;
    case ZipStatus::UnsafeName: return ERROR_INVALID_NAME;
    case ZipStatus::WrongPassword: return ERROR_INVALID_PASSWORD;
    case ZipStatus::DataError: return zipError == ZIP_ER_CRC ? ERROR_CRC : ERROR_FILE_CORRUPT;
    case ZipStatus::Unsupported: return ERROR_NOT_SUPPORTED;
    case ZipStatus::OpenFailed: return zipError == ZIP_ER_NOENT ? ERROR_FILE_NOT_FOUND : ERROR_BAD_FORMAT;
    case ZipStatus::ReadError: return zipError == ZIP_ER_MEMORY ? ERROR_NOT_ENOUGH_MEMORY : ERROR_READ_FAULT;
    case ZipStatus::WriteError: return ERROR_WRITE_FAULT;
  }
  return ERROR_GEN_FAILURE;
}

void PublishError(uint32_t code) { SetLastError(code); }

#else  // POSIX

constexpr char16_t kSeparator = u'/';
constexpr size_t kLongestPath = PATH_MAX;  // UTF-16 units never outnumber the UTF-8 bytes
constexpr uint32_t kPathTooLong = ENAMETOOLONG;

uint32_t LastSystemError() { return static_cast<uint32_t>(errno); }

Text SystemErrorText(uint32_t code) { return TextFromUtf8(std::strerror(static_cast<int>(code))); }

bool IsFolder(const Text& path) {
  struct stat info;
  return stat(TextToUtf8(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeFolder(const Text& path, uint32_t& error) {
  if (mkdir(TextToUtf8(path).c_str(), 0777) == 0) return true;
  error = static_cast<uint32_t>(errno);
  return false;
}

bool RemoveFile(const Text& path) { return unlink(TextToUtf8(path).c_str()) == 0; }

// rename replaces an existing file in one step, and the target's own write permission does not
// matter for it, so the read-only handling of the Windows version has no counterpart here.
bool ReplaceFile(const Text& from, const Text& to, uint32_t& error) {
  if (rename(TextToUtf8(from).c_str(), TextToUtf8(to).c_str()) == 0) return true;
  error = static_cast<uint32_t>(errno);
  return false;
}

// The same contract as the Windows class, on a file descriptor, where -1 stands for "not open".
class OutputFile {
 public:
  ~OutputFile() { Close(); }
  bool Create(const Text& path, uint32_t& error) {
    // O_EXCL makes this fail with EEXIST when the name is taken; Extract relies on that to try the
    // next temporary name.
    fd_ = open(TextToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) return true;
    error = static_cast<uint32_t>(errno);
    return false;
  }
  bool Write(const uint8_t* data, size_t size, uint32_t& error) {
    while (size > 0) {
      ssize_t written = write(fd_, data, size);
      // A signal interrupted the call before a byte was written, so the same block is tried again.
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error = written == 0 ? ENOSPC : static_cast<uint32_t>(errno);
        return false;
      }
      data += written;
      size -= static_cast<size_t>(written);
    }
    return true;
  }
  void SetModified(time_t when) {
    if (when <= 0) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    futimens(fd_, times);
  }
  bool Close(uint32_t* error = nullptr) {
    if (fd_ < 0) return true;
    bool ok = close(fd_) == 0;
    if (!ok && error) *error = static_cast<uint32_t>(errno);
    // Forgotten even after an error: the number may already belong to another file, and a second
    // close would hit that one.
    fd_ = -1;
    return ok;
  }

 private:
  int fd_ = -1;
};

uint32_t SystemCodeFor(ZipStatus status, int zipError) {
  switch (status) {
    case ZipStatus::Ok: return 0;
    case ZipStatus::NotOpen: return EINVAL;
    case ZipStatus::UnsafeName: return EINVAL;
    case ZipStatus::WrongPassword: return EACCES;
    case ZipStatus::DataError: return EBADMSG;
    case ZipStatus::Unsupported: return ENOTSUP;
    case ZipStatus::OpenFailed: return zipError == ZIP_ER_NOENT ? ENOENT : EINVAL;
    case ZipStatus::ReadError: return zipError == ZIP_ER_MEMORY ? ENOMEM : EIO;
    case ZipStatus::WriteError: return EIO;
  }
  return EIO;
}

// Does nothing here; callers find the code in ZipResult::SystemError.
void PublishError(uint32_t) {}

#endif

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// Creates Path and every missing folder above it. Iterative: an entry name
// may nest folders thousands deep, and the walk must not use stack or
// memory in proportion to that.
bool CreateFolderChain(const Text& path, uint32_t& error) {
  // The walk below copies the path once per level, so the limit also bounds the work for a deeply
  // nested name.
  if (path.size() > kLongestPath) {
    error = kPathTooLong;
    return false;
  }
  if (path.empty()) return true;
  // Steps back over a run of separators, so that "a//b/" is seen as "a//b" and then "a", without
  // empty names in between.
  auto trimmedEnd = [&path](size_t end) {
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    return end;
  };
  // Ends of the missing folders, deepest first, up to the first one that
  // exists (or the root, or a drive).
  std::vector<size_t> missing;
  // With "C:\a\b\c\" where "C:\a" exists, end goes 8, 6, 4: "C:\a\b\c" and "C:\a\b" are noted as
  // missing and "C:\a" stops the walk. The second loop then creates the folders at 6 and 8.
  for (size_t end = trimmedEnd(path.size()); end > 0;) {
    Text folder = path.substr(0, end);
    // A bare drive such as "C:" cannot be created, so the walk ends there even when the drive does
    // not exist; creating the folder below it then reports the error.
    if (folder.back() == u':' || IsFolder(folder)) break;
    missing.push_back(end);
    size_t cut = path.find_last_of(u"/\\", end - 1);
    // No separator left means the first part of a relative path, and a cut at 0 means that the
    // parent is the root.
    if (cut == Text::npos || cut == 0) break;
    end = trimmedEnd(cut);
  }
  for (auto end = missing.rbegin(); end != missing.rend(); ++end) {
    Text folder = path.substr(0, *end);
    if (!MakeFolder(folder, error) && !IsFolder(folder)) return false;  // made meanwhile by someone else is fine
  }
  return true;
}

Text WithSeparator(Text folder) {
  // An empty folder stays empty. A separator added to it would turn a path relative to the current
  // folder into one at the root.
  if (!folder.empty() && !IsSeparator(folder.back())) folder += kSeparator;
  return folder;
}

// Converts both kinds of separator on both platforms, so Extract can split the result at
// kSeparator alone. On Linux "maps\a.txt" therefore lands in a folder "maps".
Text ToPlatformSeparators(TextView name) {
  Text result(name);
  for (char16_t& c : result) {
    if (IsSeparator(c)) c = kSeparator;
  }
  return result;
}

Text DescribeZipError(int code) {
  switch (code) {
    case ZIP_ER_NOENT: return u"Datei nicht gefunden";
    case ZIP_ER_OPEN: return u"Datei kann nicht geöffnet werden";
    case ZIP_ER_NOZIP: return u"keine ZIP-Datei";
    case ZIP_ER_READ: return u"Lesefehler";
    case ZIP_ER_SEEK: return u"Positionierfehler beim Lesen";
    case ZIP_ER_CRC: return u"Prüfsumme falsch, die Daten sind beschädigt";
    case ZIP_ER_INCONS: return u"Archiv beschädigt (inkonsistent)";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return u"komprimierte Daten beschädigt";
    case ZIP_ER_EOF: return u"unerwartetes Ende der Daten";
    case ZIP_ER_MEMORY: return u"zu wenig Arbeitsspeicher";
    case ZIP_ER_COMPNOTSUPP: return u"Kompressionsverfahren wird nicht unterstützt";
    case ZIP_ER_ENCRNOTSUPP: return u"Verschlüsselungsverfahren wird nicht unterstützt";
    case ZIP_ER_NOPASSWD: return u"kein Passwort angegeben";
    case ZIP_ER_WRONGPASSWD: return u"falsches Passwort";
    case ZIP_ER_MULTIDISK: return u"mehrteilige Archive werden nicht unterstützt";
    default: break;
  }
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into text before zip_error_fini, because the string belongs to the error object.
  Text text = TextFromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

// Sorts libzip's codes into the few cases a caller can act on. Codes not listed count as
// ReadError; Open handles those that mean an unreadable archive before it asks here.
ZipStatus StatusForZipError(int code) {
  switch (code) {
    case ZIP_ER_OK: return ZipStatus::Ok;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return ZipStatus::WrongPassword;
    case ZIP_ER_CRC:
    case ZIP_ER_INCONS:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF: return ZipStatus::DataError;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_MULTIDISK: return ZipStatus::Unsupported;
    default: return ZipStatus::ReadError;
  }
}

// The common exit for failures: fills the result, logs the message and publishes the code. A
// systemError of 0 means that the system gave no reason, and a code is derived from status and
// zipError instead.
ZipResult Failure(ZipStatus status, int zipError, uint32_t systemError, Text message) {
  ZipResult result;
  result.Status = status;
  result.ZipError = zipError;
  result.SystemError = systemError != 0 ? systemError : SystemCodeFor(status, zipError);
  result.Message = std::move(message);
  DebugLog(3, 0, result.Message);
  // Comes after the log call, so that nothing done there can replace the published code.
  PublishError(result.SystemError);
  return result;
}

ZipResult EntryZipFailure(const Text& name, int zipError) {
  return Failure(StatusForZipError(zipError), zipError, 0,
                 Fmt(u"Fehler beim Entpacken von \"%s\": %s (ZIP-Fehler %d).", name,
                     DescribeZipError(zipError), zipError));
}

ZipResult WriteFailure(const Text& what, const Text& path, uint32_t code) {
  return Failure(ZipStatus::WriteError, 0, code,
                 Fmt(u"%s \"%s\" fehlgeschlagen: %s (Code %u).", what, path, SystemErrorText(code), code));
}

// Counter that makes temporary names unique within the process; the
// process id makes them unique between processes.
unsigned NextTemporaryNumber() {
  static unsigned counter = 0;
  return ++counter;
}

unsigned long ProcessNumber() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  static const unsigned long number = static_cast<unsigned long>(getpid());
  return number;
#endif
}

Text HexText(unsigned long long value) {
  static const char16_t digits[] = u"0123456789abcdef";
  Text text;
  // Tests at the end, so 0 gives "0" and not an empty text. Digits come lowest first and go in at
  // the front: 26 yields "a", then "1a".
  do {
    text.insert(text.begin(), digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

}  // namespace

// Refuses names that could leave the target folder: empty ones, those that begin with a separator,
// those with a colon (drives, streams) and those with a part equal to "..". Both separators count
// on both platforms. "a\..\b" is refused, while "a..b" passes.
bool IsSafeEntryName(TextView name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  if (name.find(u':') != TextView::npos) return false;
  size_t start = 0;
  // The "<=" admits a last empty part: "a/" has the parts "a" and "", and the second starts at
  // name.size(), which substr still allows.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

Text ZipWindowsName(TextView name) {
  Text result(name);
  for (char16_t& c : result) {
    if (c == u'/') c = u'\\';
  }
  return result;
}

// What lives as long as one open archive: libzip's object, the read buffer that the extractions
// share, and the folder used last. The shared buffer and folder mean that two extractions from one
// ZipArchive must not run at the same time.
struct ZipArchive::Handle {
  zip_t* archive = nullptr;
  std::vector<uint8_t> buffer;
  Text knownFolder;  // where the last entry went; it exists
  ~Handle() {
    // Closes without writing anything back and also frees the source that the archive took over in
    // Open.
    if (archive) zip_discard(archive);
  }
};

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() = default;

// The password is kept, so it still applies to an archive opened later.
void ZipArchive::Close() {
  handle_.reset();
  entries_.clear();
  path_.clear();
}

bool ZipArchive::IsOpen() const { return handle_ != nullptr; }

// Takes effect with the next Extract. An empty password means none.
void ZipArchive::SetPassword(const Text& password) { password_ = TextToUtf8(password); }

ZipResult ZipArchive::Open(const Text& path) {
  // The previous archive goes first, so after a failed Open nothing is open, not even the old one.
  Close();
  auto handle = std::make_unique<Handle>();
  zip_error_t error;
  zip_error_init(&error);
  ZipFileSourceError openError;
  zip_source_t* source = CreateZipFileSource(path, openError);
  if (source) {
    handle->archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    // libzip takes over the source only when opening succeeds; after a failure it still has to be
    // freed here.
    if (!handle->archive) zip_source_free(source);
  }
  if (!handle->archive) {
    int code = source ? zip_error_code_zip(&error) : openError.ZipError;
    // The platform's reason (missing file, no access) says more.
    uint32_t system = source ? 0 : openError.SystemError;
    zip_error_fini(&error);
    // These codes mean that the file could not be opened or read as an archive. Others, such as a
    // lack of memory, keep the status that StatusForZipError gives them.
    bool unreadable = code == ZIP_ER_NOENT || code == ZIP_ER_OPEN || code == ZIP_ER_NOZIP ||
                      code == ZIP_ER_INCONS || code == ZIP_ER_READ || code == ZIP_ER_SEEK;
    return Failure(unreadable ? ZipStatus::OpenFailed : StatusForZipError(code), code, system,
                   Fmt(u"Die Datendatei \"%s\" kann nicht gelesen werden: %s (ZIP-Fehler %d).", path,
                       DescribeZipError(code), code));
  }
  zip_error_fini(&error);

  zip_int64_t count = zip_get_num_entries(handle->archive, 0);
  std::vector<ZipEntry> entries;
  entries.reserve(count > 0 ? static_cast<size_t>(count) : 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    ZipEntry entry;
    // Names flagged as UTF-8 (or carrying a Unicode path field) come as
    // UTF-8; others are decoded as code page 437 unless they are valid UTF-8.
    const char* name = zip_get_name(handle->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    entry.Name = name ? TextFromUtf8(name) : Text();
    entry.IsFolder = !entry.Name.empty() && IsSeparator(entry.Name.back());
    entry.SafeName = IsSafeEntryName(entry.Name);
    zip_stat_t st;
    // libzip marks in valid which fields it filled in; the others must not be read. An entry
    // without details is still listed, with the defaults of ZipEntry.
    if (zip_stat_index(handle->archive, static_cast<zip_uint64_t>(i), 0, &st) == 0) {
      if (st.valid & ZIP_STAT_SIZE) entry.Size = st.size;
      if (st.valid & ZIP_STAT_COMP_SIZE) entry.CompressedSize = st.comp_size;
      if (st.valid & ZIP_STAT_ENCRYPTION_METHOD) entry.Encrypted = st.encryption_method != ZIP_EM_NONE;
    }
    // Entries with refused names are added too, so that an index into entries_ is also libzip's
    // index, which Extract depends on.
    entries.push_back(std::move(entry));
  }
  handle->buffer.resize(kBufferSize);
  // The members change only here, after everything that can fail, so a half-read archive does not
  // become visible.
  handle_ = std::move(handle);
  entries_ = std::move(entries);
  path_ = path;
  return {};
}

// Adds up the unpacked sizes that the archive states; nothing is decompressed for it.
uint64_t ZipArchive::TotalSize() const {
  uint64_t sum = 0;
  for (const ZipEntry& entry : entries_) sum += entry.Size;
  return sum;
}

ZipResult ZipArchive::Extract(size_t index, const Text& baseFolder, const ZipExtractOptions& options) {
  if (!handle_ || index >= entries_.size()) {
    return Failure(ZipStatus::NotOpen, ZIP_ER_INVAL, 0,
                   Fmt(u"Archiveintrag %u ist nicht vorhanden.", static_cast<unsigned long long>(index)));
  }
  const ZipEntry& entry = entries_[index];
  if (!entry.SafeName) {
    return Failure(ZipStatus::UnsafeName, 0, 0,
                   Fmt(u"Der Archiveintrag \"%s\" wird nicht entpackt: sein Name führt aus dem Zielordner "
                       u"heraus.",
                       entry.Name));
  }

  // Where the entry lands.
  Text relative = ToPlatformSeparators(entry.Name);
  // Keeps just the last part: "data\a.txt" becomes "a.txt". A folder entry "data\maps\" becomes
  // empty, so its target is the base folder itself.
  if (!options.KeepFolders) {
    size_t cut = relative.find_last_of(kSeparator);
    relative = cut == Text::npos ? relative : relative.substr(cut + 1);
  }
  Text target = WithSeparator(baseFolder) + relative;

  uint32_t systemError = 0;
  if (entry.IsFolder) {
    // Without CreateFolders the folder must already exist. IsFolder gives no reason, so
    // systemError is still 0 then and gets a "not found" code below.
    if (options.CreateFolders ? CreateFolderChain(target, systemError) : IsFolder(target)) return {};
    if (systemError == 0) {
#ifdef _WIN32
      systemError = ERROR_PATH_NOT_FOUND;
#else
      systemError = ENOENT;
#endif
    }
    return WriteFailure(u"Anlegen des Ordners", target, systemError);
  }

  size_t cut = target.find_last_of(kSeparator);
  // Keeps the trailing separator. Without any separator the folder is empty, which equals a fresh
  // knownFolder, so no lookup takes place.
  Text folder = cut == Text::npos ? Text() : target.substr(0, cut + 1);
  // Entries come folder by folder: the folder made or found for the last
  // entry is not looked up again (if it vanished meanwhile, creating the
  // file fails and the folder is made once more below).
  auto makeFolder = [&] {
    if (!CreateFolderChain(folder, systemError)) return false;
    handle_->knownFolder = folder;
    return true;
  };
  if (options.CreateFolders && folder != handle_->knownFolder && !makeFolder()) {
    return WriteFailure(u"Anlegen des Ordners", folder, systemError);
  }

  // Without a password, opening an encrypted entry fails and is reported as WrongPassword. For an
  // unencrypted entry the password has no effect.
  zip_file_t* file = zip_fopen_index_encrypted(handle_->archive, index, 0,
                                               password_.empty() ? nullptr : password_.c_str());
  if (!file) {
    zip_error_t* error = zip_get_error(handle_->archive);
    // Read before the clear below, because error points into the archive object. Clearing keeps
    // this failure from sticking to the archive for later entries.
    int code = zip_error_code_zip(error);
    zip_error_clear(handle_->archive);
    return EntryZipFailure(entry.Name, code);
  }
  struct FileCloser {
    zip_file_t* file;
    ~FileCloser() { zip_fclose(file); }
  } closer{file};

  // The temporary file sits beside the target, so that the final rename
  // stays on one volume.
  OutputFile output;
  Text temporary;
  // A taken name leads to another try with the next number, up to attempt 100. A missing folder is
  // made again only on the first attempt, so a folder that keeps vanishing cannot cause an endless
  // loop.
  for (int attempt = 0;; ++attempt) {
    temporary = target + u".~" + HexText(ProcessNumber()) + u"-" + HexText(NextTemporaryNumber()) + u".tmp";
    if (output.Create(temporary, systemError)) break;
#ifdef _WIN32
    bool taken = systemError == ERROR_FILE_EXISTS || systemError == ERROR_ALREADY_EXISTS;
    bool noFolder = systemError == ERROR_PATH_NOT_FOUND;
#else
    bool taken = systemError == EEXIST;
    bool noFolder = systemError == ENOENT;
#endif
    if (noFolder && options.CreateFolders && attempt == 0) {
      // Forgotten first, so that a failed makeFolder does not leave the vanished folder marked as
      // existing.
      handle_->knownFolder.clear();
      if (!makeFolder()) return WriteFailure(u"Anlegen des Ordners", folder, systemError);
      continue;
    }
    if (!taken || attempt >= 100) return WriteFailure(u"Schreiben von", target, systemError);
  }
  // Removes the unfinished file on every exit before keep is set. Declared after output and
  // temporary, it is destroyed before them and can still use both. It closes the file first,
  // because Windows would not delete it while the handle is open.
  struct TemporaryRemover {
    OutputFile& output;
    const Text& path;
    bool keep = false;
    ~TemporaryRemover() {
      if (!keep) {
        output.Close();
        RemoveFile(path);
      }
    }
  } remover{output, temporary};

  uint8_t* buffer = handle_->buffer.data();
  uint64_t total = 0;
  for (;;) {
    zip_int64_t got = zip_fread(file, buffer, kBufferSize);
    if (got < 0) {
      int code = zip_error_code_zip(zip_file_get_error(file));
      return EntryZipFailure(entry.Name, code);
    }
    // 0 is the end of the data. An empty entry gets here on the first read and still produces an
    // empty file.
    if (got == 0) break;
    total += static_cast<uint64_t>(got);
    if (!output.Write(buffer, static_cast<size_t>(got), systemError)) {
      return WriteFailure(u"Schreiben von", target, systemError);
    }
  }
  if (total != entry.Size) {
    // libzip checks the size as well; this catches an entry whose data ends
    // early without a checksum to notice it.
    return EntryZipFailure(entry.Name, ZIP_ER_INCONS);
  }

  zip_stat_t st;
  if (zip_stat_index(handle_->archive, index, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
    // Set after the last write, which would otherwise change the time again, and before Close,
    // because it needs the open file.
    output.SetModified(st.mtime);
  }
  // A write error may show up only on closing. Checking it before the replacement leaves an
  // existing target untouched in that case.
  if (!output.Close(&systemError)) return WriteFailure(u"Schreiben von", target, systemError);
  if (!ReplaceFile(temporary, target, systemError)) return WriteFailure(u"Ersetzen von", target, systemError);
  // From here on the temporary name no longer exists, so there is nothing left to remove.
  remover.keep = true;
  return {};
}

// Returns 0 for an archive that cannot be opened as well as for one without data, so a caller
// cannot tell the two apart by the result.
uint64_t ZipTotalSize(const Text& path) {
  ZipArchive archive;
  if (!archive.Open(path)) return 0;
  return archive.TotalSize();
}
