// Reading the add-on's password-protected ZIP data file: the entry list,
// the space the entries need, and the extraction of single entries.
//
// One ZipArchive is opened once per run and reads the archive's directory
// at that time. Extraction streams an entry through a fixed buffer into a
// temporary file beside the target and renames it over the target only
// after the entry has been read completely and its checksum (CRC-32, or the
// authentication code of an AES entry) has matched, so a wrong password or
// damaged data never leaves a half-written or wrong file behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Text.h"

enum class ZipStatus {
  Ok,
  NotOpen,        // no archive is open, or the entry index is out of range
  OpenFailed,     // the file is missing, unreadable or no ZIP archive
  UnsafeName,     // the entry's name would leave the base folder; nothing written
  WrongPassword,  // no password given, or the password does not fit
  DataError,      // CRC or authentication code wrong, truncated or damaged data
  Unsupported,    // compression or encryption method that cannot be read
  ReadError,      // the archive could not be read
  WriteError,     // a folder or the target file could not be created or replaced
};

struct ZipResult {
  ZipStatus Status = ZipStatus::Ok;
  int ZipError = 0;          // libzip's ZIP_ER_* code, 0 when libzip reported nothing
  uint32_t SystemError = 0;  // Windows error code on Windows, errno elsewhere
  Text Message;              // German, for a message box or a log line

  bool Ok() const { return Status == ZipStatus::Ok; }
  explicit operator bool() const { return Ok(); }
};

struct ZipEntry {
  Text Name;                    // as stored ("/" separators), decoded to UTF-16
  bool IsFolder = false;        // a folder-only entry (name ends in a separator)
  bool SafeName = false;        // see IsSafeEntryName
  bool Encrypted = false;
  uint64_t Size = 0;            // uncompressed size
  uint64_t CompressedSize = 0;
};

struct ZipExtractOptions {
  // Create missing folders on the way to the target. Off: the folder that
  // receives the entry must exist (the installation creates and records its
  // folders itself).
  bool CreateFolders = false;
  // On: the entry lands at base folder + its whole stored name. Off: it lands
  // directly in the base folder under its file-name part (the text after the
  // last separator); a folder entry then names the base folder itself.
  bool KeepFolders = false;
};

// An entry name may be extracted only when, with "/" read as "\", it is not
// empty, does not begin with a separator (absolute or UNC path), contains no
// colon (drive letter, alternate data stream) and has no ".." segment.
bool IsSafeEntryName(TextView StoredName);

// The stored name with every "/" turned into "\" (the form Windows paths use).
Text ZipWindowsName(TextView StoredName);

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Opens the archive read-only and reads its entry list. Closes an archive
  // opened before. On failure the object stays closed with no entries.
  ZipResult Open(const Text& Path);
  void Close();
  bool IsOpen() const;
  const Text& Path() const { return path_; }

  // Password for every encrypted entry (its UTF-8 bytes). Kept only in
  // memory and never written to a log line or a message.
  void SetPassword(const Text& Password);

  size_t Count() const { return entries_.size(); }
  const std::vector<ZipEntry>& Entries() const { return entries_; }
  // Throws std::out_of_range for an index not below Count().
  const ZipEntry& Entry(size_t Index) const { return entries_.at(Index); }

  // Sum of the uncompressed sizes of all entries (folders count 0).
  uint64_t TotalSize() const;

  // Extracts entry Index below BaseFolder, replacing an existing file. On
  // Windows a failure also leaves its Windows error code as the thread's
  // last error (for instance ERROR_INVALID_PASSWORD, ERROR_CRC,
  // ERROR_INVALID_NAME, ERROR_DISK_FULL), so that callers which read
  // GetLastError() after a failed extraction see the reason.
  ZipResult Extract(size_t Index, const Text& BaseFolder, const ZipExtractOptions& Options = {});

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  Text path_;
  std::string password_;
  std::vector<ZipEntry> entries_;
};

// Sum of the uncompressed entry sizes of the archive at Path; 0 when it
// cannot be opened.
uint64_t ZipTotalSize(const Text& Path);
