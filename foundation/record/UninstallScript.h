// The uninstall script: the setup's record of every change an installation
// makes, saved as uninstall.dat and replayed by the uninstaller.
//
// Writer side: UninstallScript collects one record per line in the order
// appended; the Append* helpers build the record kinds; ForceDirectoriesLogged
// creates folders and records each one; SaveScriptFile writes the file.
// Reader side: LoadScriptFile reads the file back into lines; ParseRecord
// tells what a line asks the uninstaller to do.
//
// File format: one line per record, each line ending in CR LF. The text is
// stored in the system's ANSI code page without a byte-order mark (a UTF-8
// mark when that code page is UTF-8 itself). A script that holds a character
// the code page cannot represent is stored as UTF-8 with its mark instead,
// because the code page's default character would make that record name a
// path that does not exist. The reader honours a UTF-8 or UTF-16 (either
// byte order) mark, otherwise decodes with the ANSI code page, and splits
// lines at CR LF, lone CR and lone LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"
#include "text/TextStore.h"

// Record keywords as the writer puts them (the separator follows them).
inline constexpr char16_t kScriptSeparator[] = u";";
inline constexpr char16_t kKeyRmDir[] = u"rmDir";
inline constexpr char16_t kKeyMove[] = u"Move";
inline constexpr char16_t kKeyDelete[] = u"Delete";
inline constexpr char16_t kKeyDelRegKey[] = u"DelRegKey";
inline constexpr char16_t kKeyDelRegValue[] = u"DelRegValue";
inline constexpr char16_t kKeyRenDel[] = u"RenDel";
inline constexpr char16_t kKeyZipError[] = u"ZipError";
inline constexpr char16_t kKeyCreateError[] = u"CreateError";
inline constexpr char16_t kKeyErrorCopyUninstall[] = u"ErrorCopyUninstall";

// The keyword followed by each field, every one introduced by ";".
Text JoinRecord(TextView Keyword, const std::vector<Text>& Fields);

// The lines of a script in their order, each handed out as a copy. An
// installation of many files records some hundred thousand lines, so they
// lie in a TextStore (text/TextStore.h) rather than a Text each.
class ScriptLines {
 public:
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Text;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Text;
    const_iterator(const ScriptLines* Lines, size_t Index) : lines_(Lines), index_(Index) {}
    Text operator*() const { return (*lines_)[index_]; }
    const_iterator& operator++() {
      ++index_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const const_iterator& Other) const { return index_ == Other.index_; }

   private:
    const ScriptLines* lines_;
    size_t index_;
  };
  using iterator = const_iterator;
  using value_type = Text;
  using size_type = size_t;

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  Text operator[](size_t Index) const { return store_.Get(order_[Index]); }
  Text back() const { return (*this)[size() - 1]; }
  size_t LengthOf(size_t Index) const { return store_.Length(order_[Index]); }
  // Whether line Index begins with Prefix, without a copy of the line.
  bool StartsWith(size_t Index, TextView Prefix) const { return store_.StartsWith(order_[Index], Prefix); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size()); }
  std::vector<Text> Copy() const;

  friend bool operator==(const ScriptLines& A, const std::vector<Text>& B);

 private:
  friend class UninstallScript;
  TextStore store_{true};  // lines in a row share most of their characters
  // The lines in their order; a deque grows without leaving the blocks it
  // outgrew behind, as a vector would.
  std::deque<TextStore::Ref> order_;
};

class UninstallScript {
 public:
  // Adds one line. When the script continues an earlier record, a line that
  // the earlier record holds already is not added a second time, and a new
  // registry record of a key (or of a key below it) that the earlier record
  // deletes moves that "DelRegKey;" record behind it, so that the key still
  // comes after everything recorded in it.
  void Append(const Text& Line);
  const ScriptLines& Lines() const { return FLines; }
  void Clear();

  // Continues the record of an earlier installation into the same folder:
  // its records (the earlier file's lines after its three header lines) are
  // added behind the lines appended so far and become known lines.
  void ContinueRecord(const std::vector<Text>& EarlierRecords);
  bool ContinuesRecord() const { return !FKnown.empty(); }
  // True when the earlier record already puts a file at InstalledPath
  // ("Delete;" or "Move;" naming it as installed file), the path compared
  // without regard to letter case as the file system does.
  bool EarlierRecordOwns(const Text& InstalledPath) const;
  // True when the earlier record holds Line itself.
  bool EarlierRecordHolds(const Text& Line) const { return IsEarlierLine(Line); }
  // The lines this run has added, in order, without the earlier record:
  // what has to be taken back when the run is undone. A copy: the script
  // holds every line once.
  std::vector<Text> AddedLines() const;

  // Receives every added line when it is appended, before the caller makes
  // the change it describes (the run's write-ahead journal). May raise; the
  // line then stays unrecorded in the script as well.
  void SetLineSink(std::function<void(const Text&)> Sink) { FSink = std::move(Sink); }
  // Hands Line to the sink only, ahead of a change whose record joins the
  // script once the change is made (or is left out when it fails): the
  // journal knows of the change before it happens, the script only of what
  // happened. Appending the same line right after does not hand it over a
  // second time.
  void Announce(const Text& Line);

  // One record of each kind.
  void AppendRmDir(const Text& Folder);
  void AppendDelete(const Text& File);
  void AppendMove(const Text& InstalledFile, const Text& SavedFile);
  void AppendRenDel(const Text& File);
  // ValuePath: the key path, a backslash and the value name.
  void AppendDelRegValue(const Text& ValuePath);
  void AppendDelRegKey(const Text& KeyPath);
  // Notes of failed steps; the reader skips them.
  void AppendZipError(uint32_t ErrorCode, const Text& Path);
  void AppendCreateError(uint32_t ErrorCode, const Text& Path);
  void AppendErrorCopyUninstall(const Text& ErrorText, const Text& Target, const Text& Source);

 private:
  bool IsEarlierLine(const Text& Line) const;

  ScriptLines FLines;
  // Beside every line of FLines: whether this run added it (1) or it is the
  // earlier record's (0). An installation of many files holds as many
  // lines, so none is kept twice.
  std::deque<uint8_t> FAddedHere;
  // The earlier record's lines, found in FLines' store (where each of them
  // lies once), and the installed files of its "Delete;" and "Move;"
  // records, upper-cased, in a store of their own.
  TextIndex FKnown;
  TextStore FOwnedNames{true};
  TextIndex FOwned;
  std::function<void(const Text&)> FSink;
  Text FAnnounced;
};

// ---- Encoding --------------------------------------------------------------

constexpr uint32_t kCodePageUtf8 = 65001;

// The system's ANSI code page (GetACP on Windows). The native build has no
// such setting and uses 1252, the code page of Western European Windows.
uint32_t AnsiCodePage();

// UTF-8 of Value, appended to Out; false when Value holds an unpaired
// surrogate (written as U+FFFD).
bool EncodeUtf8Exact(TextView Value, std::string& Out);

// Exact conversion to a code page: false when some character has no exact
// representation in it (no best-fit substitutes, no default character).
// Natively the code pages 1252 and 65001 are known; any other fails.
bool EncodeCodePage(TextView Value, uint32_t CodePage, std::string& Out);
// Conversion from a code page; bytes without a meaning become U+FFFD.
// Natively 1252 and 65001 are known; any other is read as 1252.
Text DecodeCodePage(std::string_view Bytes, uint32_t CodePage);

// The bytes of the file: every line followed by CR LF, in CodePage (with the
// UTF-8 mark when CodePage is 65001), or as UTF-8 with its mark when CodePage
// cannot represent every character. UsedUtf8Fallback tells which.
std::string EncodeScript(const std::vector<Text>& Lines, uint32_t CodePage,
                         bool* UsedUtf8Fallback = nullptr);
std::string EncodeScript(const ScriptLines& Lines, uint32_t CodePage, bool* UsedUtf8Fallback = nullptr);

// The text of a file's bytes by its byte-order mark (UTF-8, UTF-16 LE or BE)
// or, without one, in CodePage. An odd last byte of UTF-16 is dropped.
Text DecodeScriptText(std::string_view Bytes, uint32_t CodePage);

// Splits at CR LF, lone CR and lone LF. A break at the very end starts no
// further line; an empty text has no lines.
std::vector<Text> SplitScriptLines(TextView Value);

inline std::vector<Text> DecodeScript(std::string_view Bytes, uint32_t CodePage) {
  return SplitScriptLines(DecodeScriptText(Bytes, CodePage));
}

// ---- Reading records -------------------------------------------------------

enum class RecordKind { None, RmDir, Move, Delete, DelRegKey, DelRegValue, RenDel };

// What one script line asks for. Fields are those after the keyword field;
// a field that the line does not hold is empty text.
struct ScriptRecord {
  RecordKind Kind = RecordKind::None;
  Text Field1;  // folder, file, installed file, key path or value path
  Text Field2;  // saved file of a Move record
};

// The kind is the first keyword, tried in the order rmDir, Move, Delete,
// DelRegKey, DelRegValue, RenDel, that the line's first field begins with
// (compared case-sensitively). Fields are cut at ";" with no quoting.
ScriptRecord ParseRecord(const Text& Line);

// ---- File system (Windows) -------------------------------------------------

// Makes sure the folder Path exists. Each missing folder is recorded in
// Script (when given) as "rmDir;<folder>" before it is created, missing
// ancestors first, the outermost first; Path itself is recorded as written,
// also when it exists already or cannot be created. The walk up
// (FolderWalk.h) stops at the path's root, which is never recorded; a colon
// that is not the drive's is part of its folder's name. A Path longer than
// the system takes (FitsPathLimits) is neither recorded nor created.
// Returns whether Path exists afterwards.
bool ForceDirectoriesLogged(const Text& Path, UninstallScript* Script);

// Writes Lines to Path in the ANSI code page (see EncodeScript), replacing a
// file there in full. The new file is written beside the old one first, so
// a failure leaves any earlier file untouched. Raises AppError with the
// reason when the file cannot be written. Returns the bytes written.
std::string SaveScriptFile(const std::vector<Text>& Lines, const Text& Path);
std::string SaveScriptFile(const ScriptLines& Lines, const Text& Path);

// The lines of the file at Path by the reading rules. Raises AppError when
// the file cannot be opened or read.
std::vector<Text> LoadScriptFile(const Text& Path);
// The file's bytes as they are, for a caller that judges them (their digest)
// before it decodes them. Raises AppError as LoadScriptFile does.
std::string ReadScriptFileBytes(const Text& Path);

bool ScriptFileExists(const Text& Path);
