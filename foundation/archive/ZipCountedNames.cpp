/*
 * Finds entry names with a NUL byte by parsing the archive's raw bytes, using libzip only as a
 * reader for the file. The search goes backwards for the end record, takes the directory's place
 * and size from it (or from the ZIP64 record), loads the directory in one piece and steps through
 * its entries. Every offset and length comes from the archive, so each is checked against the
 * bytes at hand before use. A structural mismatch gives up the whole list, as a partial one would
 * no longer line up with the entries.
 */
#include "archive/ZipCountedNames.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>

#include "text/ScopeGuard.h"
#include "archive/ZipFileSource.h"

namespace {

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint32_t kZip64End = 0x06064b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint16_t kUnicodePathField = 0x7075;
// The largest directory this walk reads; past it libzip stands alone.
constexpr uint64_t kLargestDirectory = 256ull << 20;

// ZIP numbers are little-endian: the bytes 50 4B give 0x4B50. The casts to unsigned char keep
// bytes from 0x80 up from being sign-extended. The caller makes sure that both bytes exist.
uint16_t U16(const std::string& B, size_t At) {
  return static_cast<uint16_t>(static_cast<unsigned char>(B[At]) | static_cast<unsigned char>(B[At + 1]) << 8);
}
uint32_t U32(const std::string& B, size_t At) { return U16(B, At) | static_cast<uint32_t>(U16(B, At + 2)) << 16; }
uint64_t U64(const std::string& B, size_t At) { return U32(B, At) | static_cast<uint64_t>(U32(B, At + 4)) << 32; }

// All or nothing: a read may deliver less than asked, so it repeats until Length bytes are there;
// an early end of the file counts as failure.
bool ReadAt(zip_source_t* Source, uint64_t Offset, size_t Length, std::string& Bytes) {
  Bytes.assign(Length, '\0');
  if (zip_source_seek(Source, static_cast<zip_int64_t>(Offset), SEEK_SET) != 0) return false;
  size_t done = 0;
  while (done < Length) {
    const zip_int64_t n = zip_source_read(Source, Bytes.data() + done, Length - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool HoldsNul(const std::string& Bytes, size_t At, size_t Length) {
  return std::find(Bytes.begin() + static_cast<std::ptrdiff_t>(At),
                   Bytes.begin() + static_cast<std::ptrdiff_t>(At + Length), '\0') !=
         Bytes.begin() + static_cast<std::ptrdiff_t>(At + Length);
}

}  // namespace

std::vector<std::string> NamesHoldingNul(const Text& ArchivePath) {
  ZipFileSourceError openError;
  zip_source_t* source = CreateZipFileSource(ArchivePath, openError);
  if (!source) return {};
  const auto freeSource = OnScopeExit([source] { zip_source_free(source); });
  if (zip_source_open(source) != 0) return {};
  const auto closeSource = OnScopeExit([source] { zip_source_close(source); });
  zip_stat_t stat;
  // 22 bytes is an end record without a comment; the search below subtracts that number and would
  // wrap around on a smaller file.
  if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) || stat.size < 22) return {};
  const uint64_t size = stat.size;

  // The end record: 22 bytes and a comment of up to 64 KiB, from the back.
  const uint64_t tailSize = std::min<uint64_t>(size, 22 + 0xFFFF);
  std::string tail;
  if (!ReadAt(source, size - tailSize, static_cast<size_t>(tailSize), tail)) return {};
  size_t end = std::string::npos;
  // Starts at the last place where a whole record fits and includes index 0: for a tail of 22
  // bytes, i begins at 1 and the body runs once with 0.
  for (size_t i = tail.size() - 22 + 1; i-- > 0;) {
    if (U32(tail, i) == kEndOfDirectory) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return {};
  uint64_t count = U16(tail, end + 10);
  uint64_t directorySize = U32(tail, end + 12);
  uint64_t directoryOffset = U32(tail, end + 16);
  // A field filled with ones says that the real value is in the ZIP64 end record, found through
  // the locator in the 20 bytes before the end record.
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
    const uint64_t endAt = size - tailSize + end;
    std::string locator, end64;
    if (endAt < 20 || !ReadAt(source, endAt - 20, 20, locator) || U32(locator, 0) != kZip64Locator) return {};
    if (!ReadAt(source, U64(locator, 8), 56, end64) || U32(end64, 0) != kZip64End) return {};
    count = U64(end64, 32);
    directorySize = U64(end64, 40);
    directoryOffset = U64(end64, 48);
  }
  // The offset is compared with size first, so that the subtraction after it cannot wrap.
  if (directorySize > kLargestDirectory || directoryOffset > size || directorySize > size - directoryOffset) return {};
  std::string directory;
  if (!ReadAt(source, directoryOffset, static_cast<size_t>(directorySize), directory)) return {};

  std::vector<std::string> names;
  // The count is only the archive's claim. An entry takes at least 46 bytes, so a directory of 920
  // bytes reserves 20 names at most.
  names.reserve(static_cast<size_t>(std::min<uint64_t>(count, directorySize / 46)));
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    // at never passes directory.size(), because next was checked before it was taken over, so the
    // subtraction holds.
    if (directory.size() - at < 46 || U32(directory, at) != kDirectoryEntry) return {};
    const size_t nameLength = U16(directory, at + 28);
    const size_t extraLength = U16(directory, at + 30);
    const size_t commentLength = U16(directory, at + 32);
    const size_t nameAt = at + 46, extraAt = nameAt + nameLength;
    const size_t next = extraAt + extraLength + commentLength;
    if (next > directory.size()) return {};
    std::string held;
    if (HoldsNul(directory, nameAt, nameLength)) held = directory.substr(nameAt, nameLength);
    // The Unicode path field: tag, size, version (1), CRC of the name (4), name.
    for (size_t field = extraAt; field + 4 <= extraAt + extraLength;) {
      const uint16_t tag = U16(directory, field);
      const size_t length = U16(directory, field + 2);
      if (field + 4 + length > extraAt + extraLength) break;
      // The name starts 9 bytes into the field: 4 of header, 1 of version, 4 of CRC. A length of 5
      // would be an empty name.
      if (tag == kUnicodePathField && length > 5 && HoldsNul(directory, field + 9, length - 5))
        held = directory.substr(field + 9, length - 5);
      field += 4 + length;
    }
    // Entries without a NUL add an empty string, which keeps the list's index equal to the entry's
    // index.
    names.push_back(std::move(held));
    at = next;
  }
  return names;
}
