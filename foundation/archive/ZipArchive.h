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
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "text/TextTools.h"  // WithVisibleControls
#include "text/Text.h"

enum class ZipStatus {
  Ok,
  NotOpen,        // no archive is open, or the entry index is out of range
  OpenFailed,     // the file is missing, unreadable or no ZIP archive
  UnsafeName,     // the entry's name is refused (JudgeEntryName); nothing written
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

// One of these per entry for the whole run, so its flags sit together.
struct ZipEntry {
  Text Name;                    // as stored ("/" separators), decoded to UTF-16
  uint64_t Size = 0;            // uncompressed size
  uint64_t CompressedSize = 0;
  time_t Modified = 0;          // seconds since 1970 as the archive stores it; 0 when unknown
  uint32_t Crc = 0;             // the CRC-32 of the uncompressed data, as the directory holds it
  bool HasCrc = false;          // false where the directory holds none (WinZip AES entries)
  bool IsFolder = false;        // a folder-only entry (name ends in a separator)
  bool SafeName = false;        // the name passes JudgeEntryName (without a folder)
  bool Encrypted = false;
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

// What is wrong with an entry's name, judged as strictly as the strictest
// installers judge it.
enum class EntryNameFault {
  None,
  Empty,               // no name at all
  Absolute,            // begins with a separator: an absolute or UNC path
  Colon,               // a drive letter or an alternate data stream
  ParentSegment,       // a ".." segment: it would leave the folder
  DotSegment,          // a "." segment
  EmptySegment,        // two separators in a row ("a//b")
  TrailingDotOrBlank,  // a segment that ends in "." or " ", which Windows drops
  DeviceName,          // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, COM/LPT with ¹ ² ³
  ControlCharacter,    // a character below U+0020 (libzip hands a NUL byte over as a blank)
  ReservedCharacter,   // one of < > " | ? *
  TooLong,             // the full target path is longer than the system takes
  Rewritten,           // the system would read the full target path differently
};

struct EntryNameVerdict {
  EntryNameFault Fault = EntryNameFault::None;
  Text Reason;               // German sentence without its full stop; empty when the name passes
  uint32_t SystemError = 0;  // the system's code for it (invalid name, or path too long)

  bool Ok() const { return Fault == EntryNameFault::None; }
};

// The one rule for entry names. "/" and "\" both separate segments; a
// name that ends in a separator is a folder entry, and that last separator
// opens no empty segment. Refused: an empty name, one that begins with a
// separator, holds a colon, a control character (below U+0020) or one of
// < > " | ? *, and one with a segment that is "..", ".", empty, ends in a
// dot or a blank, or is a device name of Windows (CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM0-COM9, LPT0-LPT9 and COM/LPT with a superscript 1, 2
// or 3; in any letter case, alone or before an extension as in NUL.sco).
// Names of normal add-ons pass: umlauts, blanks inside a name, "&", "#",
// brackets, several dots (a.b.c), names that begin with a dot.
// With a BaseFolder the name is also judged where it would land, as
// BaseFolder followed by the whole name: that path, as the system reads it
// (SystemFullPath: GetFullPathNameW on Windows), must fit the system's path
// limits (FitsPathLimits, its folder as a folder) and must be exactly the
// base folder as the system reads it followed by the name, so that nothing
// the system rewrites (a device name, a dot or blank it drops, a doubled
// separator) slips past.
EntryNameVerdict JudgeEntryName(TextView StoredName, const Text& BaseFolder = Text());

// An entry's name as a message shows it: WithVisibleControls, and a name too
// long to read shortened in its middle.
Text EntryNameForMessage(TextView StoredName);

// The stored name with every "/" turned into "\" (the form Windows paths use).
Text ZipWindowsName(TextView StoredName);

class ZipDirectory;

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

  // Extracts entry Index below BaseFolder, replacing an existing file. An
  // entry whose name JudgeEntryName refuses, by itself or at the path where
  // it would land, is not written (UnsafeName). On Windows a failure also
  // leaves its Windows error code as the thread's last error (for instance
  // ERROR_INVALID_PASSWORD, ERROR_CRC, ERROR_INVALID_NAME,
  // ERROR_FILENAME_EXCED_RANGE, ERROR_DISK_FULL), so that callers which read
  // GetLastError() after a failed extraction see the reason.
  ZipResult Extract(size_t Index, const Text& BaseFolder, const ZipExtractOptions& Options = {});

 private:
  friend class ZipExtractPool;  // its workers read the same directory with the same password
  // The parsed directory that the archive reads through; empty when closed.
  std::shared_ptr<const ZipDirectory> Directory() const;
  struct Handle;
  std::unique_ptr<Handle> handle_;
  Text path_;
  std::string password_;
  std::vector<ZipEntry> entries_;
};

// Sum of the uncompressed entry sizes of the archive at Path; 0 when it
// cannot be opened.
uint64_t ZipTotalSize(const Text& Path);
