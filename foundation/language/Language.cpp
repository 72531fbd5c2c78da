/*
 * Texts are looked up by number in TextTable, whose lines come from a block at the end of a file
 * or from the defaults that callers pass. Reading a block goes from the trailer, which gives the
 * length, back to the start of the text area, which is then unscrambled, decoded and split into
 * lines. Building runs the same steps the other way round. The lookups write too: a missing text
 * is stored under its key, so later calls find it, and line breaks are expanded only in the
 * returned copy.
 */
#include "language/Language.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "system/DebugLog.h"
#include "system/File.h"
#include "text/TextTools.h"

#ifndef ADDON_LANGBLOCK_KEY
#error "ADDON_LANGBLOCK_KEY (the language block's scramble constant, 0-255) must be defined by the build"
#endif
static_assert(ADDON_LANGBLOCK_KEY >= 0 && ADDON_LANGBLOCK_KEY <= 255, "ADDON_LANGBLOCK_KEY must fit one byte");

namespace {

constexpr uint8_t kScrambleKey = static_cast<uint8_t>(ADDON_LANGBLOCK_KEY);
constexpr char kSignature[4] = {'L', 'n', 'g', 'B'};
constexpr uint16_t kFormat = 1;

Text PadLeftZeros(Text s, size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), u'0');
  return s;
}

// Index of the first line whose key (the text before its first "=") equals
// Key, ignoring case; lines without "=" have no key.
size_t FindKey(const TextLines& lines, const Text& key) {
  // The position of "=" is compared with the key's length first, so only lines with a key of the
  // right length are converted to upper case.
  const Text wanted = UpperCaseText(key);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Text& line = lines[i];
    const size_t eq = line.find(u'=');
    if (eq == Text::npos || eq != wanted.size()) continue;
    if (UpperCaseText(TextView(line).substr(0, eq)) == wanted) return i;
  }
  return lines.size();
}

// The text stored under Key, empty when there is none.
Text LookUp(const TextLines& lines, const Text& key) {
  // For key "0026" the text starts at index 5, behind four digits and the "=". A line with nothing
  // after "=" gives the same empty result as a missing line.
  const size_t i = FindKey(lines, key);
  if (i == lines.size()) return Text();
  return lines[i].substr(key.size() + 1);
}

// Replaces the text of the first matching line and keeps that line's own spelling of the key;
// without a match the line goes to the end.
void Store(TextLines& lines, const Text& key, const Text& value) {
  const size_t i = FindKey(lines, key);
  if (i == lines.size()) {
    lines.push_back(key + u"=" + value);
  } else {
    lines[i] = lines[i].substr(0, key.size() + 1) + value;
  }
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t ReadI32(const uint8_t* p) {
  // The bytes are widened to unsigned before the shift, because a high byte of 0x80 or more
  // shifted by 24 would not fit a signed int.
  const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                     (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  return static_cast<int32_t>(u);
}

// The lower bound comes first: it rejects negative lengths before the cast to unsigned and keeps
// the callers' "length minus trailer size" from wrapping below zero. blockLength is set only on
// success.
bool LengthFits(int32_t length, uint64_t fileSize, uint32_t& blockLength) {
  if (length < static_cast<int32_t>(LanguageBlockTrailerSize)) return false;
  if (static_cast<uint64_t>(length) > fileSize) return false;
  blockLength = static_cast<uint32_t>(length);
  return true;
}

}  // namespace

TextLines TextTable;

// Pads to four digits, so 26 gives "0026"; a longer number such as 12345 stays as it is.
Text LangTextKey(int32_t Number) { return PadLeftZeros(IntToText(Number), 4); }

// The width of 5 counts the "h", so 101 becomes "101h" and then "0101h".
Text LangHintKey(int32_t Number) { return PadLeftZeros(IntToText(Number) + u"h", 5); }

// The search goes on behind the two characters just written, so of three backslashes in a row the
// first two become a break and the third stays.
int ExpandLineBreaks(Text& S) {
  int count = 0;
  size_t at = S.find(u"\\\\");
  while (at != Text::npos) {
    ReplaceAt(u"\n\r", S, at + 1);
    ++count;
    at = S.find(u"\\\\", at + 2);
  }
  return count;
}

// An entry with an empty text counts as missing and is filled with Default. Once a default is
// stored, later calls return it even if they pass a different one.
Text GetLangText(int32_t Number, const Text& Default) {
  const Text key = LangTextKey(Number);
  Text result = LookUp(TextTable, key);
  if (result.empty()) {
    // An empty default stores nothing, so such a number is reported again.
    if (!Default.empty()) Store(TextTable, key, Default);
    DebugLog(7, 0, Fmt(u"Missing String: %5d - %s", Number, Default));
    result = Default;
  }
  ExpandLineBreaks(result);
  return result;
}

// Unlike GetLangText, a missing hint with an empty default is not logged.
Text GetLangHint(int32_t Number, const Text& Default) {
  const Text key = LangHintKey(Number);
  Text result = LookUp(TextTable, key);
  if (result.empty()) {
    if (!Default.empty()) {
      Store(TextTable, key, Default);
      DebugLog(7, 0, Fmt(u"Missing Hint: %5d - %s", Number, Default));
    }
    result = Default;
  }
  ExpandLineBreaks(result);
  return result;
}

// Each byte is XORed with its predecessor as already scrambled, so a change in one byte runs
// through to the end. With key k, the bytes 41 42 (hex) become 41^k and 03^k.
void ScrambleBlock(uint8_t* Buffer, size_t Length) {
  if (Length == 0) return;
  Buffer[0] ^= kScrambleKey;
  for (size_t i = 1; i < Length; ++i) Buffer[i] ^= Buffer[i - 1];
}

bool UnscrambleBlock(uint8_t* Buffer, size_t Length) {
  if (Length == 0) return true;
  // Runs from the end, because each step needs the predecessor still scrambled: 03^k XOR 41^k
  // gives 42 again. The test for length 0 above keeps Length - 1 from wrapping.
  for (size_t i = Length - 1; i >= 1; --i) Buffer[i] ^= Buffer[i - 1];
  Buffer[0] ^= kScrambleKey;
  return true;
}

// Trailer must hold 10 readable bytes. Either mark alone is enough here, so a wrong signature
// still passes with format 1; IsStrictLanguageBlockTrailer demands both.
bool CheckLanguageBlockTrailer(const uint8_t* Trailer, uint64_t FileSize, uint32_t& BlockLength) {
  const bool signature = std::memcmp(Trailer, kSignature, 4) == 0;
  const bool format = ReadU16(Trailer + 4) == kFormat;
  if (!signature && !format) return false;
  return LengthFits(ReadI32(Trailer + 6), FileSize, BlockLength);
}

bool IsStrictLanguageBlockTrailer(const uint8_t* Trailer, uint64_t FileSize, uint32_t& BlockLength) {
  if (std::memcmp(Trailer, kSignature, 4) != 0 || ReadU16(Trailer + 4) != kFormat) return false;
  return LengthFits(ReadI32(Trailer + 6), FileSize, BlockLength);
}

// TextArea is taken by value because unscrambling changes it in place; callers that are done with
// their bytes can move them in.
TextLines DecodeLanguageText(std::vector<uint8_t> TextArea, bool Unscramble, bool Sort) {
  if (Unscramble) UnscrambleBlock(TextArea.data(), TextArea.size());

  // UTF-16LE up to the first NUL; an odd last byte has no partner and is ignored.
  Text text;
  text.reserve(TextArea.size() / 2);
  for (size_t i = 0; i + 1 < TextArea.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(TextArea[i] | (TextArea[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  size_t pos = (!text.empty() && text[0] == u'\uFEFF') ? 1 : 0;

  // Lines end at CR, LF or CR LF; a final line break starts no further line.
  TextLines lines;
  // "a", CR LF, CR LF, "b" gives three lines, the middle one empty. LF followed by CR counts as
  // two breaks, since only CR LF is taken as a pair.
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    lines.emplace_back(text, pos, end - pos);
    if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ++end;
    pos = end + 1;
  }

  if (Sort) {
    std::vector<std::pair<Text, Text>> keyed;
    keyed.reserve(lines.size());
    // std::move is only a cast here; the line is emptied when the pair is built, after its
    // upper-case copy exists.
    for (Text& line : lines) keyed.emplace_back(UpperCaseText(line), std::move(line));
    // Whole lines are compared, not just keys. Of two lines with the same key, the one whose text
    // sorts lower comes first and is the one FindKey returns; lines equal but for case keep their
    // order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < lines.size(); ++i) lines[i] = std::move(keyed[i].second);
  }
  return lines;
}

bool ParseLanguageBlock(const uint8_t* Data, size_t Size, TextLines& Target, bool Unscramble, bool Sort) {
  if (Data == nullptr || Size < LanguageBlockTrailerSize) return false;
  uint32_t length = 0;
  if (!CheckLanguageBlockTrailer(Data + Size - LanguageBlockTrailerSize, Size, length)) return false;
  // With Size 1000 and a length of 110 the block starts at 890: 100 bytes of text, then the
  // trailer at 990.
  const uint8_t* start = Data + (Size - length);
  Target = DecodeLanguageText(std::vector<uint8_t>(start, start + (length - LanguageBlockTrailerSize)), Unscramble,
                              Sort);
  return true;
}

// Target is assigned only after the reads and the decoding have succeeded, so a failed load leaves
// the previous lines in place.
bool LoadLanguageBlock(const Text& Path, TextLines& Target, bool Unscramble, bool Sort) {
  // The setup opens its own running executable: others may read and write
  // the file while it is open.
  File file;  // closed on every way out
  if (!file.OpenForReading(Path, FileShare::ReadWrite)) return false;
  uint64_t size = 0;
  if (!file.Size(size) || size < LanguageBlockTrailerSize) return false;
  uint8_t trailer[LanguageBlockTrailerSize];
  if (!file.ReadExactlyAt(size - LanguageBlockTrailerSize, trailer, sizeof trailer)) return false;
  uint32_t length = 0;
  if (!CheckLanguageBlockTrailer(trailer, size, length)) return false;
  try {
    std::vector<uint8_t> area(length - LanguageBlockTrailerSize, 0);
    // A block that is only a trailer has no text to read; it is accepted and gives an empty
    // Target.
    if (!area.empty() && !file.ReadExactlyAt(size - length, area.data(), area.size())) return false;
    Target = DecodeLanguageText(std::move(area), Unscramble, Sort);
  } catch (const std::bad_alloc&) {
    return false;  // a length the memory cannot hold: no block for us
  }
  return true;
}

// Lines are written unchecked: a NUL inside one would end the text when it is read back, and a CR
// or LF would split the line. No lines at all give 12 bytes, the mark and the trailer.
std::vector<uint8_t> BuildLanguageBlock(const TextLines& Lines) {
  std::vector<uint8_t> block;
  auto put16 = [&block](char16_t c) {
    block.push_back(static_cast<uint8_t>(c & 0xFF));
    block.push_back(static_cast<uint8_t>(c >> 8));
  };
  put16(u'\uFEFF');
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) {
      put16(u'\r');
      put16(u'\n');
    }
    for (char16_t c : Lines[i]) put16(c);
  }
  // Scrambling must come before the trailer is added, because readers check the trailer as plain
  // bytes.
  ScrambleBlock(block.data(), block.size());

  // The single line "0026=A" takes 14 bytes with its mark, so the total is 24. The limit is that
  // of a signed 32-bit number, since readers reject a negative length.
  const uint64_t total = block.size() + LanguageBlockTrailerSize;
  if (total > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
    throw std::length_error("language block too large");
  block.insert(block.end(), kSignature, kSignature + 4);
  block.push_back(static_cast<uint8_t>(kFormat & 0xFF));
  block.push_back(static_cast<uint8_t>(kFormat >> 8));
  const uint32_t l = static_cast<uint32_t>(total);
  for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<uint8_t>(l >> shift));
  return block;
}
