#include "record/UninstallScript.h"

#include <algorithm>
#include <array>
#include <utility>

#include "text/PathText.h"
#include "text/TextTools.h"

// ---- Writer ----------------------------------------------------------------

Text JoinRecord(TextView Keyword, const std::vector<Text>& Fields) {
  Text line(Keyword);
  for (const Text& field : Fields) {
    line += kScriptSeparator;
    line += field;
  }
  return line;
}

namespace {

// A registry key path compared the way the registry does: without letter
// case and without trailing backslashes.
Text KeyIdentity(TextView Key) { return UpperCaseText(WithoutSeparator(Key)); }

// The key that a registry record acts on: the key of a "DelRegKey;" record,
// the key part of a "DelRegValue;" record; false for other lines.
bool RecordKey(const Text& Line, Text& Key) {
  const ScriptRecord record = ParseRecord(Line);
  if (record.Kind == RecordKind::DelRegKey) {
    Key = KeyIdentity(record.Field1);
    return true;
  }
  if (record.Kind == RecordKind::DelRegValue) {
    const size_t slash = record.Field1.rfind(u'\\');
    Key = KeyIdentity(TextView(record.Field1).substr(0, slash == Text::npos ? 0 : slash));
    return true;
  }
  return false;
}

bool IsSameOrAncestorKey(const Text& Ancestor, const Text& Key) {
  return Key.size() >= Ancestor.size() && Key.compare(0, Ancestor.size(), Ancestor) == 0 &&
         (Key.size() == Ancestor.size() || Key[Ancestor.size()] == u'\\');
}

}  // namespace

std::vector<Text> ScriptLines::Copy() const {
  std::vector<Text> lines;
  lines.reserve(size());
  for (TextStore::Ref at : order_) lines.push_back(store_.Get(at));
  return lines;
}

bool operator==(const ScriptLines& A, const std::vector<Text>& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < B.size(); ++i) {
    if (!A.store_.Equals(A.order_[i], B[i])) return false;
  }
  return true;
}

bool UninstallScript::IsEarlierLine(const Text& Line) const {
  return !FKnown.empty() && FKnown.Find(FLines.store_, Line) != TextIndex::kNone;
}

void UninstallScript::Announce(const Text& Line) {
  // A record that the earlier installation's record holds already is that
  // installation's: taking back this run (a killed one too, from its
  // journal) must leave it standing.
  if (FSink && !IsEarlierLine(Line)) FSink(Line);
  FAnnounced = Line;
}

void UninstallScript::Append(const Text& Line) {
  const bool announced = !FAnnounced.empty() && Line == FAnnounced;
  FAnnounced.clear();
  if (IsEarlierLine(Line)) return;
  if (FSink && !announced) FSink(Line);
  std::deque<TextStore::Ref>& order = FLines.order_;
  const TextStore::Ref added = FLines.store_.Add(Line);
  // A new registry record of a key that the earlier record already deletes
  // (or of a key below it): that "DelRegKey;" record moves behind the new
  // one, so the key is empty by the time the replay reaches it.
  Text key;
  if (!FKnown.empty() && RecordKey(Line, key)) {
    // Only lines of the earlier record move (FKnown holds no line of this
    // run's), so they keep their mark 0 behind the new line.
    const Text keyRecord = Text(kKeyDelRegKey) + kScriptSeparator;
    std::vector<TextStore::Ref> moved;
    size_t kept = 0;
    for (size_t i = 0; i < order.size(); ++i) {
      bool moves = false;
      if (FLines.StartsWith(i, keyRecord)) {
        Text known;
        const Text line = FLines[i];
        moves = IsEarlierLine(line) && RecordKey(line, known) && IsSameOrAncestorKey(known, key);
      }
      if (moves) {
        moved.push_back(order[i]);
      } else {
        if (kept != i) {
          order[kept] = order[i];
          FAddedHere[kept] = FAddedHere[i];
        }
        ++kept;
      }
    }
    order.resize(kept);
    FAddedHere.resize(kept);
    order.push_back(added);
    FAddedHere.push_back(1);
    order.insert(order.end(), moved.begin(), moved.end());
    FAddedHere.insert(FAddedHere.end(), moved.size(), 0);
  } else {
    order.push_back(added);
    FAddedHere.push_back(1);
  }
}

std::vector<Text> UninstallScript::AddedLines() const {
  std::vector<Text> added;
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (FAddedHere[i]) added.push_back(FLines[i]);
  }
  return added;
}

void UninstallScript::Clear() {
  FAnnounced.clear();
  FLines.store_.Clear();
  std::deque<TextStore::Ref>().swap(FLines.order_);
  std::deque<uint8_t>().swap(FAddedHere);
  FKnown.Clear();
  FOwnedNames.Clear();
  FOwned.Clear();
}

void UninstallScript::ContinueRecord(const std::vector<Text>& EarlierRecords) {
  for (const Text& line : EarlierRecords) {
    bool added = false;
    const uint32_t number = FKnown.Insert(FLines.store_, line, &added);
    if (!added) continue;  // a line the earlier record holds twice counts once
    FLines.order_.push_back(FKnown.RefOf(number));
    FAddedHere.push_back(0);
    const ScriptRecord record = ParseRecord(line);
    if (record.Kind == RecordKind::Delete || record.Kind == RecordKind::Move)
      FOwned.Insert(FOwnedNames, UpperCaseText(record.Field1));
  }
}

bool UninstallScript::EarlierRecordOwns(const Text& InstalledPath) const {
  return !FOwned.empty() && FOwned.Find(FOwnedNames, UpperCaseText(InstalledPath)) != TextIndex::kNone;
}

void UninstallScript::AppendRmDir(const Text& Folder) { Append(JoinRecord(kKeyRmDir, {Folder})); }

void UninstallScript::AppendDelete(const Text& File) { Append(JoinRecord(kKeyDelete, {File})); }

void UninstallScript::AppendMove(const Text& InstalledFile, const Text& SavedFile) {
  Append(JoinRecord(kKeyMove, {InstalledFile, SavedFile}));
}

void UninstallScript::AppendRenDel(const Text& File) { Append(JoinRecord(kKeyRenDel, {File})); }

void UninstallScript::AppendDelRegValue(const Text& ValuePath) {
  Append(JoinRecord(kKeyDelRegValue, {ValuePath}));
}

void UninstallScript::AppendDelRegKey(const Text& KeyPath) { Append(JoinRecord(kKeyDelRegKey, {KeyPath})); }

void UninstallScript::AppendZipError(uint32_t ErrorCode, const Text& Path) {
  Append(Fmt(u"ZipError;%u;%s", static_cast<unsigned long long>(ErrorCode), Path));
}

void UninstallScript::AppendCreateError(uint32_t ErrorCode, const Text& Path) {
  Append(Fmt(u"CreateError;%u;%s", static_cast<unsigned long long>(ErrorCode), Path));
}

void UninstallScript::AppendErrorCopyUninstall(const Text& ErrorText, const Text& Target, const Text& Source) {
  Append(Fmt(u"ErrorCopyUninstall;%s;%s;%s", ErrorText, Target, Source));
}

// ---- Encoding --------------------------------------------------------------

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// What the reader takes for a byte-order mark.
bool StartsWithMark(std::string_view bytes) {
  return StartsWith(bytes, kUtf8Mark) || StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF");
}

}  // namespace

bool EncodeUtf8Exact(TextView value, std::string& out) {
  bool exact = true;
  out.reserve(out.size() + value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    uint32_t cp = value[i];
    if (IsHighSurrogate(value[i]) && i + 1 < value.size() && IsLowSurrogate(value[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (value[i + 1] - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(value[i]) || IsLowSurrogate(value[i])) {
      cp = kReplacement;
      exact = false;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return exact;
}

namespace {

size_t LineLength(const std::vector<Text>& Lines, size_t Index) { return Lines[Index].size(); }
size_t LineLength(const ScriptLines& Lines, size_t Index) { return Lines.LengthOf(Index); }

template <class LineList>
std::string EncodeLines(const LineList& Lines, uint32_t CodePage, bool* UsedUtf8Fallback) {
  size_t total = 0;
  for (size_t i = 0; i < Lines.size(); ++i) total += LineLength(Lines, i) + 2;
  // The lines are encoded a piece of whole lines at a time, never the whole
  // script's text at once beside its bytes: the record of an add-on of many
  // files is some hundred thousand lines. A piece ends with a line break, so
  // no character is split between two pieces and each piece converts
  // exactly when the whole text would.
  constexpr size_t kPieceChars = 32 * 1024;
  Text piece;
  const auto encode = [&](uint32_t codePage, std::string& bytes) {
    bytes.clear();
    bytes.reserve(total + kUtf8Mark.size());
    if (codePage == kCodePageUtf8) bytes.assign(kUtf8Mark);
    for (size_t i = 0; i < Lines.size();) {
      piece.clear();
      do {
        piece += Lines[i];
        piece += u"\r\n";
        ++i;
      } while (i < Lines.size() && piece.size() < kPieceChars);
      if (codePage == kCodePageUtf8) {
        EncodeUtf8Exact(piece, bytes);
      } else if (!EncodeCodePage(piece, codePage, bytes)) {
        return false;
      }
    }
    return true;
  };
  std::string bytes;
  bool fallback = false;
  if (CodePage == kCodePageUtf8) {
    encode(kCodePageUtf8, bytes);
  } else if (!encode(CodePage, bytes) || StartsWithMark(bytes)) {
    // The code page would store its default character in place of what it
    // cannot represent, and that record could never be acted on. Bytes that
    // happen to begin like a byte-order mark would be misread the same way.
    fallback = true;
    encode(kCodePageUtf8, bytes);
  }
  if (UsedUtf8Fallback) *UsedUtf8Fallback = fallback;
  return bytes;
}

}  // namespace

std::string EncodeScript(const std::vector<Text>& Lines, uint32_t CodePage, bool* UsedUtf8Fallback) {
  return EncodeLines(Lines, CodePage, UsedUtf8Fallback);
}

std::string EncodeScript(const ScriptLines& Lines, uint32_t CodePage, bool* UsedUtf8Fallback) {
  return EncodeLines(Lines, CodePage, UsedUtf8Fallback);
}

namespace {

Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
  Text out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    out += static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  return out;
}

}  // namespace

Text DecodeScriptText(std::string_view Bytes, uint32_t CodePage) {
  if (StartsWith(Bytes, kUtf8Mark)) return TextFromUtf8(Bytes.substr(3));
  if (StartsWith(Bytes, "\xFF\xFE")) return DecodeUtf16(Bytes.substr(2), false);
  if (StartsWith(Bytes, "\xFE\xFF")) return DecodeUtf16(Bytes.substr(2), true);
  return DecodeCodePage(Bytes, CodePage);
}

std::vector<Text> SplitScriptLines(TextView Value) {
  std::vector<Text> lines;
  size_t start = 0;
  const size_t n = Value.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = Value[i];
    if (c != u'\r' && c != u'\n') continue;
    lines.emplace_back(Value.substr(start, i - start));
    if (c == u'\r' && i + 1 < n && Value[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (start < n) lines.emplace_back(Value.substr(start));
  return lines;
}

// ---- Reading records -------------------------------------------------------

namespace {

struct KeywordKind {
  TextView Keyword;
  RecordKind Kind;
};

// Tried in this order: the first keyword that the field begins with wins.
constexpr std::array<KeywordKind, 6> kRecognised = {{
    {kKeyRmDir, RecordKind::RmDir},
    {kKeyMove, RecordKind::Move},
    {kKeyDelete, RecordKind::Delete},
    {kKeyDelRegKey, RecordKind::DelRegKey},
    {kKeyDelRegValue, RecordKind::DelRegValue},
    {kKeyRenDel, RecordKind::RenDel},
}};

}  // namespace

ScriptRecord ParseRecord(const Text& Line) {
  ScriptRecord record;
  Text rest = Line;
  const Text keyword = ExtractToken(rest, kScriptSeparator, 0);
  for (const KeywordKind& k : kRecognised) {
    if (TextView(keyword).substr(0, k.Keyword.size()) == k.Keyword) {
      record.Kind = k.Kind;
      break;
    }
  }
  switch (record.Kind) {
    case RecordKind::None:
      break;
    case RecordKind::Move:
      record.Field1 = ExtractToken(rest, kScriptSeparator, 0);
      record.Field2 = ExtractToken(rest, kScriptSeparator, 0);
      break;
    default:
      record.Field1 = ExtractToken(rest, kScriptSeparator, 0);
      break;
  }
  return record;
}
