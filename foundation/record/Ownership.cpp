/*
 * Tells whether a file is still the one recorded at installation, by its size and CRC-32.
 * ContentRecord writes that pair as a script line and ParseContentRecord reads it back;
 * Fingerprints gathers such lines under their upper-cased paths. OwnershipOf and
 * SavedOriginalIntact look a path up there and read the file again. Both report a change only when
 * it is proven: a file that cannot be read counts as unchanged.
 */
#include "record/Ownership.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "system/File.h"
#include "text/TextTools.h"

namespace {

// Filled from the last digit forward, so leading zeros stay: 0x1A2B gives "00001a2b".
// ParseContentRecord accepts no other length than eight.
Text Hex8(uint32_t Value) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  Text text(8, u'0');
  for (int i = 7; i >= 0; --i, Value >>= 4) text[static_cast<size_t>(i)] = kDigits[Value & 0xF];
  return text;
}

bool ParseNumber(const Text& Field, uint64_t Base, uint64_t& Value) {
  // Twenty digits are the length of the largest 64-bit number in decimal.
  if (Field.empty() || Field.size() > 20) return false;
  Value = 0;
  for (const char16_t c : Field) {
    unsigned digit = 0;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (Base == 16 && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (Base == 16 && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return false;
    // Tested before multiplying, so Value cannot wrap. In base 10, after 1844674407370955161 a
    // digit 5 still fits (the maximum), while for 6 the limit drops to 1844674407370955160 and the
    // number is refused.
    if (Value > (UINT64_MAX - digit) / Base) return false;
    Value = Value * Base + digit;
  }
  return true;
}

}  // namespace

Text ContentRecord(const Text& Path, const Fingerprint& Content) {
  return JoinRecord(kKeyContent, {Path, UIntToText(Content.Size), Hex8(Content.Crc)});
}

std::optional<ContentLine> ParseContentRecord(const Text& Line) {
  const Text head = Text(kKeyContent) + kScriptSeparator;
  if (Line.compare(0, head.size(), head) != 0) return std::nullopt;
  // The path may hold no separator (the writer's paths never do); the two
  // numbers are the last two fields.
  const size_t crcCut = Line.rfind(u';');
  // A cut inside the head is the head's own separator, which means that a field is missing.
  if (crcCut == Text::npos || crcCut < head.size()) return std::nullopt;
  // Searching from the end, "Inhalt;C:\Game\a.dll;1024;0000beef" is cut before "0000beef" and
  // before "1024"; what remains after the head is the path.
  const size_t sizeCut = Line.rfind(u';', crcCut - 1);
  if (sizeCut == Text::npos || sizeCut < head.size()) return std::nullopt;
  ContentLine parsed;
  parsed.Path = Line.substr(head.size(), sizeCut - head.size());
  uint64_t size = 0, crc = 0;
  // Exactly eight hex digits also guarantee that the CRC fits the 32 bits it is narrowed to below.
  if (parsed.Path.empty() || !ParseNumber(Line.substr(sizeCut + 1, crcCut - sizeCut - 1), 10, size) ||
      Line.size() - crcCut - 1 != 8 || !ParseNumber(Line.substr(crcCut + 1), 16, crc))
    return std::nullopt;
  parsed.Content = {size, static_cast<uint32_t>(crc)};
  return parsed;
}

Fingerprint FingerprintOfBytes(std::string_view Bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t done = 0; done < Bytes.size();) {
    // zlib takes the length as a uInt, so larger data goes in pieces of at most 1 GiB, with the
    // CRC carried from one to the next.
    const size_t chunk = std::min<size_t>(Bytes.size() - done, 1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(Bytes.data() + done), static_cast<uInt>(chunk));
    done += chunk;
  }
  return Fingerprint{Bytes.size(), static_cast<uint32_t>(crc)};
}

namespace {

// The fingerprint of the open File of Size bytes, read from its start.
std::optional<Fingerprint> FingerprintOfOpen(File& Opened, uint64_t Size) {
  // The extra byte keeps the buffer from being empty for an empty file, where reading zero bytes
  // would tell nothing. Larger files are read in steps of 1 MiB.
  std::vector<unsigned char> buffer(Size < (1u << 20) ? static_cast<size_t>(Size) + 1 : (1u << 20));
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t offset = 0;
  for (;;) {
    size_t got = 0;
    if (!Opened.ReadAt(offset, buffer.data(), buffer.size(), got)) return std::nullopt;
    if (got == 0) break;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
    offset += got;
  }
  // The size is what was actually read, not Size, so a file that grew or shrank meanwhile does not
  // match its record.
  return Fingerprint{offset, static_cast<uint32_t>(crc)};
}

}  // namespace

std::optional<Fingerprint> FingerprintOfFile(const Text& Path) {
  File file;
  uint64_t size = 0;
  if (!file.OpenForReading(Path, FileShare::ReadWrite, FileReading::Sequential) || !file.Size(size))
    return std::nullopt;
  return FingerprintOfOpen(file, size);
}

Fingerprints::Fingerprints(const std::vector<Text>& Lines) {
  for (const Text& line : Lines) Add(line);
}

Fingerprints::Fingerprints(const ScriptLines& Lines) {
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (Lines.StartsWith(i, kKeyContent)) Add(Lines[i]);
  }
}

// Lines of other kinds are ignored; a later content line for the same path replaces the earlier
// one.
void Fingerprints::Add(const Text& Line) {
  if (const std::optional<ContentLine> parsed = ParseContentRecord(Line))
    byPath_[UpperCaseText(parsed->Path)] = parsed->Content;
}

// The pointer leads into the map, so it must not outlive this object. Null means that nothing was
// recorded for the path.
const Fingerprint* Fingerprints::Of(const Text& Path) const {
  const auto found = byPath_.find(UpperCaseText(Path));
  return found == byPath_.end() ? nullptr : &found->second;
}

Ownership OwnershipOf(const Text& Path, const Fingerprints& Recorded) {
  const Fingerprint* recorded = Recorded.Of(Path);
  if (!recorded) return Ownership::Unknown;
  // One open: the size tells most changes at once, the content the rest.
  File file;
  uint64_t size = 0;
  if (!file.OpenForReading(Path, FileShare::All, FileReading::Sequential) || !file.Size(size)) {
    // Gone: nothing of anyone's is there. Held without sharing (the game
    // running): the record's own step finds out and asks.
    return Ownership::Ours;
  }
  // A different size settles it without reading the content.
  if (size != recorded->Size) return Ownership::ChangedSince;
  const std::optional<Fingerprint> now = FingerprintOfOpen(file, size);
  // A failed read proves no change, so it is treated like a failed open.
  if (!now) return Ownership::Ours;
  return *now == *recorded ? Ownership::Ours : Ownership::ChangedSince;
}

// True also without a record or when the file cannot be read; only a fingerprint that differs
// gives false.
bool SavedOriginalIntact(const Text& SavedPath, const Fingerprints& Recorded) {
  const Fingerprint* recorded = Recorded.Of(SavedPath);
  if (!recorded) return true;
  const std::optional<Fingerprint> now = FingerprintOfFile(SavedPath);
  return !now || *now == *recorded;
}

Text ChangedSinceText(const Text& Path) {
  return u"Seit der Installation ver\u00E4ndert, belassen: " + Path;
}
