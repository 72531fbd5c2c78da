/*
 * Checks the uninstall script as text lines and as file bytes. Appended records become lines,
 * ParseRecord splits a line back into kind and fields, and EncodeScript and DecodeScript carry
 * lines to bytes and back, so many tests feed one side's output to the other. The byte tests name
 * code page 1252 nearly throughout, which keeps their results independent of the machine they run
 * on. The last tests cover a script that continues an earlier record: ContinueRecord has to come
 * before the new lines, because it decides which of them count as repeats and which recorded keys
 * move.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record/UninstallScript.h"
#include "text/Text.h"

namespace {

// Takes int so that values above 0x7F can be listed without a narrowing error. It also keeps a
// byte apart from the text after it, where a hex escape inside a literal would swallow following
// hex digits.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Writes the byte order mark and then each code unit as two bytes, with surrogates passed through
// unpaired if they come that way. For U+00E4 the little-endian form is E4 00, the big-endian form
// 00 E4.
std::string Utf16(const Text& value, bool bigEndian) {
  std::string out = bigEndian ? Bytes({0xFE, 0xFF}) : Bytes({0xFF, 0xFE});
  for (char16_t c : value) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// ---- Writer ----------------------------------------------------------------

TEST(UninstallScriptWriter, BuildsEveryRecordKind) {
  // ContinueRecord is not called here, so lines stay in the order of the calls and a repeated
  // record is not dropped.
  UninstallScript script;
  script.Append(u"Program=Addon [Version=1.3,  Windows=10]");
  script.AppendRmDir(u"C:\\Games\\X\\");
  script.AppendDelete(u"C:\\Games\\X\\a.txt");
  script.AppendMove(u"C:\\Games\\b.dat", u"C:\\Games\\X\\Save\\b.dat");
  script.AppendRenDel(u"C:\\Games\\X\\uninstall.exe");
  script.AppendDelRegValue(u"\\SOFTWARE\\Firma\\Produkt\\\\InstallPath");
  script.AppendDelRegKey(u"\\SOFTWARE\\Firma\\Produkt\\\\");
  // The largest 32-bit unsigned value: formatted as a signed number it would appear as -1.
  script.AppendZipError(4294967295u, u"C:\\Games\\c.txt");
  // An empty path still leaves its separator, so the line ends in ";" and the field is present but
  // empty.
  script.AppendCreateError(2, u"");
  script.AppendErrorCopyUninstall(u"Zugriff verweigert", u"C:\\T\\uninstall.exe", u"D:\\uninstall.exe");
  script.Append(u"rmDir;C:\\Games\\X\\");  // duplicates stay

  const std::vector<Text> expected = {
      u"Program=Addon [Version=1.3,  Windows=10]",
      u"rmDir;C:\\Games\\X\\",
      u"Delete;C:\\Games\\X\\a.txt",
      u"Move;C:\\Games\\b.dat;C:\\Games\\X\\Save\\b.dat",
      u"RenDel;C:\\Games\\X\\uninstall.exe",
      u"DelRegValue;\\SOFTWARE\\Firma\\Produkt\\\\InstallPath",
      u"DelRegKey;\\SOFTWARE\\Firma\\Produkt\\\\",
      u"ZipError;4294967295;C:\\Games\\c.txt",
      u"CreateError;2;",
      u"ErrorCopyUninstall;Zugriff verweigert;C:\\T\\uninstall.exe;D:\\uninstall.exe",
      u"rmDir;C:\\Games\\X\\",
  };
  // Record texts are part of the file format. A changed keyword, letter case or separator here
  // also affects reading scripts that already exist on disk.
  EXPECT_EQ(script.Lines(), expected);
  script.Clear();
  EXPECT_TRUE(script.Lines().empty());
}

// ---- Record recognition ----------------------------------------------------

TEST(ParseRecord, RecognisesKeywordsByPrefixAndCase) {
  struct Case {
    Text line;
    RecordKind kind;
    Text field1;
    Text field2;
  };
  // The line is cut at ";" first, then the first field is tested for a keyword at its beginning.
  // "DeleteAll" therefore counts as Delete, while "Del" does not, since the whole keyword must be
  // there.
  const Case cases[] = {
      {u"rmDir;C:\\A\\", RecordKind::RmDir, u"C:\\A\\", u""},
      {u"Move;C:\\a.txt;C:\\S\\a.txt", RecordKind::Move, u"C:\\a.txt", u"C:\\S\\a.txt"},
      {u"Delete;C:\\a.txt", RecordKind::Delete, u"C:\\a.txt", u""},
      {u"DelRegKey;\\SOFTWARE\\X\\\\", RecordKind::DelRegKey, u"\\SOFTWARE\\X\\\\", u""},
      {u"DelRegValue;\\SOFTWARE\\X\\\\InstallPath", RecordKind::DelRegValue, u"\\SOFTWARE\\X\\\\InstallPath", u""},
      {u"RenDel;C:\\u.exe", RecordKind::RenDel, u"C:\\u.exe", u""},
      // the beginning of the first field decides
      {u"DeleteAll;C:\\a.txt", RecordKind::Delete, u"C:\\a.txt", u""},
      {u"rmDirectory;C:\\A", RecordKind::RmDir, u"C:\\A", u""},
      {u"Movement;x;y", RecordKind::Move, u"x", u"y"},
      // case-sensitive; no blanks skipped
      {u"delete;C:\\a.txt", RecordKind::None, u"", u""},
      {u"RMDIR;C:\\A", RecordKind::None, u"", u""},
      {u" Delete;C:\\a.txt", RecordKind::None, u"", u""},
      {u"Del;C:\\a.txt", RecordKind::None, u"", u""},
      // header lines, notes and empty lines
      {u"Quelle=C:\\Setup\\setup.exe", RecordKind::None, u"", u""},
      {u"Destination=C:\\Games\\X\\", RecordKind::None, u"", u""},
      {u"ZipError;5;C:\\a.txt", RecordKind::None, u"", u""},
      {u"CreateError;2;", RecordKind::None, u"", u""},
      {u"ErrorCopyUninstall;x;C:\\a;C:\\b", RecordKind::None, u"", u""},
      {u"", RecordKind::None, u"", u""},
      // short lines give empty fields; extra fields are ignored
      {u"Delete", RecordKind::Delete, u"", u""},
      {u"Move;C:\\a.txt", RecordKind::Move, u"C:\\a.txt", u""},
      {u"Delete;", RecordKind::Delete, u"", u""},
      {u"Move;a;b;c", RecordKind::Move, u"a", u"b"},
      // no quoting: a path is cut at its ";"
      {u"Delete;C:\\Spiel;Daten\\a.txt", RecordKind::Delete, u"C:\\Spiel", u""},
      {u"Move;C:\\a;b.txt;C:\\S\\a;b.txt", RecordKind::Move, u"C:\\a", u"b.txt"},
      // the first field ends at the first ";" only
      {u"Delete\\;x", RecordKind::Delete, u"x", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TextToUtf8(c.line));
    const ScriptRecord r = ParseRecord(c.line);
    EXPECT_EQ(r.Kind, c.kind);
    // For a line that is no record only the kind is promised. The empty fields in those rows are
    // placeholders and are not compared.
    if (c.kind == RecordKind::None) continue;
    EXPECT_EQ(r.Field1, c.field1);
    EXPECT_EQ(r.Field2, c.field2);
  }
}

TEST(ParseRecord, ReadsBackWhatTheWriterBuilt) {
  UninstallScript script;
  script.AppendRmDir(u"C:\\Spiele\\Zäune\\");
  script.AppendDelete(u"C:\\Spiele\\Zäune\\ü.pdf");
  script.AppendMove(u"C:\\Spiele\\m.dat", u"C:\\Spiele\\Zäune\\Save\\m.dat");
  script.AppendRenDel(u"C:\\Spiele\\Zäune\\uninstall.exe");
  script.AppendDelRegValue(u"\\SOFTWARE\\Firma\\Produkt\\\\InstallPath");
  script.AppendDelRegKey(u"\\SOFTWARE\\Firma\\Produkt\\\\");
  script.AppendZipError(3, u"C:\\x");
  script.AppendCreateError(0, u"");
  script.AppendErrorCopyUninstall(u"e", u"t", u"s");
  // The last three are None because ZipError, CreateError and ErrorCopyUninstall lines are notes:
  // the writer produces them, but the reader does not treat them as records to act on.
  const RecordKind kinds[] = {RecordKind::RmDir,     RecordKind::Delete,      RecordKind::Move,
                              RecordKind::RenDel,    RecordKind::DelRegValue, RecordKind::DelRegKey,
                              RecordKind::None,      RecordKind::None,        RecordKind::None};
  const Text first[] = {u"C:\\Spiele\\Zäune\\",
                        u"C:\\Spiele\\Zäune\\ü.pdf",
                        u"C:\\Spiele\\m.dat",
                        u"C:\\Spiele\\Zäune\\uninstall.exe",
                        u"\\SOFTWARE\\Firma\\Produkt\\\\InstallPath",
                        u"\\SOFTWARE\\Firma\\Produkt\\\\"};
  // Must stop the test on a mismatch, as the loop below indexes Lines() by the length of kinds.
  ASSERT_EQ(script.Lines().size(), std::size(kinds));
  for (size_t i = 0; i < std::size(kinds); ++i) {
    const ScriptRecord r = ParseRecord(script.Lines()[i]);
    EXPECT_EQ(r.Kind, kinds[i]) << i;
    // The list of first fields has six entries against nine kinds, so the three notes at indexes 6
    // to 8 are checked for their kind alone.
    if (i < std::size(first)) EXPECT_EQ(r.Field1, first[i]) << i;
  }
  // Index 2 is the Move record, the only one in this script with a second field.
  EXPECT_EQ(ParseRecord(script.Lines()[2]).Field2, u"C:\\Spiele\\Zäune\\Save\\m.dat");
}

// ---- Lines and encodings ---------------------------------------------------

TEST(SplitScriptLines, BreaksAtCrLfLoneCrAndLoneLf) {
  struct Case {
    Text text;
    std::vector<Text> lines;
  };
  // A line end closes a line and does not open another, so "a\r\n" is one line. CR LF counts as
  // one end only in that order: "a\n\rb" holds two ends with an empty line between them, and
  // "a\r\r\n" is a lone CR followed by a CR LF. The last row gives its lengths because a NUL would
  // otherwise cut the literal short.
  const Case cases[] = {
      {u"", {}},
      {u"a", {u"a"}},
      {u"a\r\n", {u"a"}},
      {u"a\r\nb", {u"a", u"b"}},
      {u"a\rb\nc\r\n", {u"a", u"b", u"c"}},
      {u"a\n\rb", {u"a", u"", u"b"}},
      {u"\r\n\r\n", {u"", u""}},
      {u"a\r\r\n", {u"a", u""}},
      {u"a\n\n", {u"a", u""}},
      {Text(u"x\0y\r\n", 5), {Text(u"x\0y", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitScriptLines(c.text), c.lines) << TextToUtf8(c.text);
}

TEST(DecodeScript, HonoursByteOrderMarks) {
  // Windows-1252 has no ř, so this text can come back whole only if the mark overrides the code
  // page passed to the decoder.
  const Text text = u"Program=Zäune\r\nDelete;C:\\Spiele\\Přerov €.txt\r\n";
  const std::vector<Text> lines = {u"Program=Zäune", u"Delete;C:\\Spiele\\Přerov €.txt"};
  EXPECT_EQ(DecodeScript("\xEF\xBB\xBF" + TextToUtf8(text), 1252), lines);
  EXPECT_EQ(DecodeScript(Utf16(text, false), 1252), lines);
  EXPECT_EQ(DecodeScript(Utf16(text, true), 1252), lines);
  // UTF-16 with an odd last byte: the stray byte is dropped
  EXPECT_EQ(DecodeScript(Utf16(u"a\r\nb", false) + "x", 1252), (std::vector<Text>{u"a", u"b"}));
  // a mark alone is an empty script
  EXPECT_TRUE(DecodeScript("\xEF\xBB\xBF", 1252).empty());
  // The two bytes are a little-endian UTF-16 mark with nothing behind it.
  EXPECT_TRUE(DecodeScript("\xFF\xFE", 1252).empty());
}

TEST(DecodeScript, WithoutMarkUsesTheAnsiCodePage) {
  // Windows-1252: ä = E4, € = 80, Ÿ = 9F; 81 has no character and keeps its
  // C1 control
  const std::string bytes = "Delete;C:\\Z" + Bytes({0xE4}) + "une\\" + Bytes({0x80, 0x9F, 0x81}) + "\r\n";
  // The expected control character is written as an escape because it would be invisible in the
  // source.
  EXPECT_EQ(DecodeScript(bytes, 1252), (std::vector<Text>{u"Delete;C:\\Zäune\\€Ÿ\u0081"}));
  // UTF-8 without a mark read as 1252 gives the two-byte forms, not ä
  EXPECT_EQ(DecodeScript("\xC3\xA4", 1252), (std::vector<Text>{u"\u00C3\u00A4"}));
}

TEST(DecodeScript, SurvivesBrokenInput) {
  // invalid UTF-8 after a UTF-8 mark, a lone surrogate in UTF-16, NUL bytes
  const auto utf8 = DecodeScript("\xEF\xBB\xBF" "a\xFF\xC3\r\n\xE2\x82", 1252);
  // The second line is a three-byte UTF-8 sequence cut after two bytes and without a line end. It
  // still has to count as a line.
  ASSERT_EQ(utf8.size(), 2u);
  EXPECT_EQ(utf8[0].substr(0, 1), u"a");
  // Asks only that a replacement character appears somewhere, leaving open how many of them stand
  // for the broken bytes.
  EXPECT_NE(utf8[0].find(u'\uFFFD'), Text::npos);
  const auto utf16 = DecodeScript(Utf16(Text(u"a\xD800\r\n", 4), false), 1252);
  EXPECT_EQ(utf16, (std::vector<Text>{Text(u"a\xD800", 2)}));
  const auto nul = DecodeScript(std::string("De\0lete;x\r\n", 11), 1252);
  // The length of 11 is given so that the bytes after the NUL belong to the input. The NUL has to
  // stay in the line, not end it.
  EXPECT_EQ(nul, (std::vector<Text>{Text(u"De\0lete;x", 9)}));
  // With the NUL inside, the first field no longer begins with "Delete", so a damaged keyword
  // gives no record to act on.
  EXPECT_EQ(ParseRecord(nul[0]).Kind, RecordKind::None);
}

TEST(EncodeScript, WritesTheCodePageWithCrLfAfterEveryLine) {
  // Starts as the opposite of the expected result, so the check below also proves that
  // EncodeScript writes the flag when there is no fallback.
  bool fallback = true;
  const std::string bytes =
      EncodeScript({u"Program=Addon", u"", u"Delete;C:\\Zäune\\€.txt"}, 1252, &fallback);
  EXPECT_FALSE(fallback);
  EXPECT_EQ(bytes, "Program=Addon\r\n\r\nDelete;C:\\Z" + Bytes({0xE4}) + "une\\" + Bytes({0x80}) + ".txt\r\n");
  // Without lines there are no bytes at all, neither a mark nor a line end.
  EXPECT_EQ(EncodeScript(std::vector<Text>{}, 1252), "");
}

TEST(EncodeScript, FallsBackToUtf8WhenTheCodePageCannotHoldAPath) {
  const std::vector<Text> lines = {u"Program=Addon", u"Delete;C:\\Spiele\\Přerov.txt", u"Delete;C:\\Zäune.txt"};
  bool fallback = false;
  const std::string bytes = EncodeScript(lines, 1252, &fallback);
  EXPECT_TRUE(fallback);
  // A file has one encoding: ř in the second line also turns the ä of the third into UTF-8,
  // although 1252 could hold it. The mark in front is what tells the reader.
  EXPECT_EQ(bytes, "\xEF\xBB\xBF" + TextToUtf8(u"Program=Addon\r\nDelete;C:\\Spiele\\Přerov.txt\r\nDelete;C:\\Zäune.txt\r\n"));
  // the reader gets every character back, where the code page would have
  // stored "?" for ř
  EXPECT_EQ(DecodeScript(bytes, 1252), lines);
}

// A record of many files is encoded a piece of lines at a time: every line
// arrives once and in order, and a character the code page lacks in the
// very last line still turns the whole file into UTF-8.
TEST(EncodeScript, ALongScriptIsOneTextWhateverItsLength) {
  std::vector<Text> lines;
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    lines.push_back(u"Delete;C:\\Spiele\\Zäune\\teil_" + IntToText(i) + u".txt");
    // Built by hand next to the lines instead of by decoding the result, so a lost, doubled or
    // swapped line shows up as a difference.
    expected += "Delete;C:\\Spiele\\Z" + Bytes({0xE4}) + "une\\teil_" + std::to_string(i) + ".txt\r\n";
  }
  bool fallback = true;
  EXPECT_EQ(EncodeScript(lines, 1252, &fallback), expected);
  EXPECT_FALSE(fallback);

  lines.push_back(u"Delete;C:\\Spiele\\Přerov.txt");
  const std::string bytes = EncodeScript(lines, 1252, &fallback);
  EXPECT_TRUE(fallback);
  // The mark belongs at the very start, although the character that calls for it comes only after
  // 20000 lines that fit the code page.
  EXPECT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_EQ(DecodeScript(bytes, 1252), lines);
}

TEST(EncodeScript, NeverStartsLikeAMarkWithoutOne) {
  // "ÿþ" and "ï»¿" in Windows-1252 are the bytes of a UTF-16 or UTF-8 mark:
  // written plainly, the reader would take them for one.
  for (const Text& first : {Text(u"\u00FF\u00FEx"), Text(u"\u00FE\u00FFx"), Text(u"\u00EF\u00BB\u00BFx")}) {
    bool fallback = false;
    const std::vector<Text> lines = {first, u"Delete;C:\\a.txt"};
    const std::string bytes = EncodeScript(lines, 1252, &fallback);
    // Each of these characters exists in 1252, so the fallback comes from the leading bytes alone.
    // FF FE 78, for instance, would be read as little-endian UTF-16.
    EXPECT_TRUE(fallback);
    EXPECT_EQ(DecodeScript(bytes, 1252), lines);
  }
}

TEST(EncodeScript, Utf8CodePageGetsItsMark) {
  bool fallback = true;
  const std::string bytes = EncodeScript({u"Delete;C:\\Přerov.txt"}, kCodePageUtf8, &fallback);
  // The flag reports a departure from the code page asked for, not the use of UTF-8. Here UTF-8
  // was the request, so it stays false.
  EXPECT_FALSE(fallback);
  EXPECT_EQ(bytes, "\xEF\xBB\xBF" + TextToUtf8(u"Delete;C:\\Přerov.txt\r\n"));
  // Unlike under 1252, an empty script is not empty bytes here: the three bytes of the mark
  // remain, and DecodeScript reads them as no lines.
  EXPECT_EQ(EncodeScript(std::vector<Text>{}, kCodePageUtf8), "\xEF\xBB\xBF");
}

TEST(EncodeScript, RoundTripsThroughTheReader) {
  // The second script ends in an empty line, which survives only because a CR LF follows every
  // line, the last included. The characters 1252 lacks make the later scripts take the UTF-8
  // fallback.
  const std::vector<std::vector<Text>> scripts = {
      {u"Program=A"},
      {u"Program=A", u"rmDir;C:\\Ä\\", u"Delete;C:\\Ä\\ß€.txt", u""},
      {u"Program=A", u"Delete;C:\\日本\\x.txt"},
      {u"Program=A", u"Delete;C:\\\U0001F600.txt"},
  };
  for (const auto& lines : scripts) {
    for (uint32_t codePage : {1252u, kCodePageUtf8, AnsiCodePage()}) {
      // Reader and writer must be given the same code page, since bytes without a mark do not say
      // which one they were written in.
      EXPECT_EQ(DecodeScript(EncodeScript(lines, codePage), codePage), lines) << codePage;
    }
  }
}

}  // namespace

// A reinstall continues the earlier record: each record once, and every key
// still deleted after what was recorded in it.
TEST(UninstallScriptContinue, KeepsEachRecordOnceAndKeysBehindTheirValues) {
  // One key ends in a single backslash, the other in two, as both spellings occur in records. The
  // earlier record below also names the product key in both forms, as two separate lines.
  const Text key = u"\\SoftWare\\Uninstall\\Addon\\";
  const Text product = u"\\SOFTWARE\\Firma\\Addon\\\\";
  const std::vector<Text> earlier = {
      u"rmDir;C:\\Spiel\\Uninstall\\", u"Delete;C:\\Spiel\\a.txt", u"Move;C:\\Spiel\\b.txt;C:\\Spiel\\Uninstall\\b.txt",
      u"DelRegValue;" + key + u"DisplayName", u"DelRegKey;" + key, u"DelRegValue;" + product + u"InstallPath",
      u"DelRegKey;" + product, u"DelRegKey;\\SOFTWARE\\Firma\\Addon\\"};
  struct Case {
    const char* What;
    std::vector<Text> Appended;
    std::vector<Text> Added;     // what the run itself adds
    std::vector<Text> Expected;  // the whole script after the header
  };
  // Expected result when a value is added to a recorded key: the key's line leaves index 4 and
  // returns at the end, behind the new value, while the other lines keep their order.
  std::vector<Text> withNewValue = earlier;
  withNewValue.erase(withNewValue.begin() + 4);  // the uninstall key moves behind its new value
  withNewValue.push_back(u"DelRegValue;" + key + u"DisplayVersion");
  withNewValue.push_back(u"DelRegKey;" + key);
  std::vector<Text> withNewSubkey = earlier;
  // Cuts off indexes 6 and 7, the two spellings of the product key. Both return behind the new
  // subkey in their old order, although the run never appends them itself: the new record below
  // them is enough to move them.
  withNewSubkey.erase(withNewSubkey.begin() + 6, withNewSubkey.end());
  withNewSubkey.push_back(u"DelRegKey;\\software\\firma\\addon\\Sprachen\\");
  withNewSubkey.push_back(u"DelRegKey;" + product);
  withNewSubkey.push_back(u"DelRegKey;\\SOFTWARE\\Firma\\Addon\\");
  const Case cases[] = {
      {"the same add-on again", earlier, {}, earlier},
      {"a new file and folder",
       {u"rmDir;C:\\Spiel\\Uninstall\\", u"rmDir;C:\\Spiel\\Neu\\", u"Delete;C:\\Spiel\\Neu\\c.txt",
        u"Delete;C:\\Spiel\\a.txt"},
       {u"rmDir;C:\\Spiel\\Neu\\", u"Delete;C:\\Spiel\\Neu\\c.txt"},
       [&] {
         // Only the two unknown records are added, at the end and in the order they were appended.
         // The folder and the file that the earlier record already names are dropped.
         std::vector<Text> e = earlier;
         e.push_back(u"rmDir;C:\\Spiel\\Neu\\");
         e.push_back(u"Delete;C:\\Spiel\\Neu\\c.txt");
         return e;
       }()},
      {"a new value of a recorded key",
       {u"DelRegValue;" + key + u"DisplayName", u"DelRegValue;" + key + u"DisplayVersion", u"DelRegKey;" + key},
       {u"DelRegValue;" + key + u"DisplayVersion"},
       withNewValue},
      {"a new key below a recorded one (other letter case)",
       {u"DelRegKey;\\software\\firma\\addon\\Sprachen\\"},
       {u"DelRegKey;\\software\\firma\\addon\\Sprachen\\"},
       withNewSubkey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    UninstallScript script;
    std::vector<Text> sunk;
    // Set before the first Append because the header line is expected in the sink as well.
    script.SetLineSink([&sunk](const Text& Line) { sunk.push_back(Line); });
    script.Append(u"Program=Addon [Version=1,  Windows=10]");
    // Called after the header, so the earlier lines follow it in the script. They must not reach
    // the sink or AddedLines, which hold only what this run contributes.
    script.ContinueRecord(earlier);
    for (const Text& line : c.Appended) script.Append(line);

    std::vector<Text> expected = {u"Program=Addon [Version=1,  Windows=10]"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(script.Lines(), expected);
    std::vector<Text> added = {u"Program=Addon [Version=1,  Windows=10]"};
    added.insert(added.end(), c.Added.begin(), c.Added.end());
    // A key that merely moved is not an added line: in the new-value case the run appends the key
    // again, yet only the value is listed here.
    EXPECT_EQ(script.AddedLines(), added);
    EXPECT_EQ(sunk, added) << "the journal sees exactly what the run adds";
  }
}

// The script keeps its lines in a compact store: every line comes back as
// it went in, in its place, and encodes as the same lines in a vector do.
TEST(UninstallScriptLines, KeepEveryLineExactlyAndEncodeAsAVectorDoes) {
  // Awkward lines for a compact store: an empty one, characters below and above U+0100, a lone
  // surrogate and one very long line. The thousands added below differ little from each other.
  std::vector<Text> lines = {u"Program=Addon [Version=1,  Windows=10]", u"", u"Delete;C:\\Z\u00E4une\\\u20AC.txt",
                             u"Delete;C:\\Spiele\\P\u0159erov.txt", Text(1, char16_t(0xD800)) + u"Delete;x",
                             Text(100000, u'a')};
  for (int i = 0; i < 5000; ++i) lines.push_back(Fmt(u"Inhalt;C:\\Spiel\\teil_%u.txt;%u;0000abcd", i, i * 7));
  UninstallScript script;
  for (const Text& line : lines) script.Append(line);
  // Stops the test on a mismatch, because the loop over the script further down indexes the vector
  // in step with it.
  ASSERT_EQ(script.Lines().size(), lines.size());
  EXPECT_EQ(script.Lines(), lines);
  EXPECT_EQ(script.Lines().Copy(), lines);
  EXPECT_EQ(script.Lines().back(), lines.back());
  size_t i = 0;
  for (const Text& line : script.Lines()) EXPECT_EQ(line, lines[i++]);
  EXPECT_EQ(i, lines.size());
  std::vector<Text> other = lines;
  // The number of lines is still the same, so the comparison has to look at the contents to notice
  // the one extra character.
  other[3] += u"x";
  EXPECT_FALSE(script.Lines() == other);
  other.pop_back();
  EXPECT_FALSE(script.Lines() == other);
  for (const uint32_t codePage : {1252u, kCodePageUtf8}) {
    // The flags start out different, so they can only match below if at least one call wrote its
    // own. Under 1252 the ř forces the fallback for both.
    bool fromStore = false, fromVector = true;
    EXPECT_EQ(EncodeScript(script.Lines(), codePage, &fromStore), EncodeScript(lines, codePage, &fromVector));
    EXPECT_EQ(fromStore, fromVector);
  }
  script.Clear();
  EXPECT_TRUE(script.Lines().empty());
}

TEST(UninstallScriptContinue, KnowsTheFilesTheEarlierRecordOwns) {
  UninstallScript script;
  // Before any ContinueRecord there is no earlier record, so no file is owned.
  EXPECT_FALSE(script.EarlierRecordOwns(u"C:\\Spiel\\a.txt"));
  // Ownership comes from the path of a Delete and the first path of a Move. The Move's second
  // path, an rmDir folder and the path in a ZipError note do not count.
  script.ContinueRecord({u"Delete;C:\\Spiel\\a.txt", u"Move;C:\\Spiel\\b.txt;C:\\U\\b.txt", u"rmDir;C:\\Spiel\\c\\",
                         u"ZipError;5;C:\\Spiel\\d.txt"});
  EXPECT_TRUE(script.ContinuesRecord());
  EXPECT_TRUE(script.EarlierRecordOwns(u"C:\\Spiel\\a.txt"));
  EXPECT_TRUE(script.EarlierRecordOwns(u"C:\\Spiel\\b.txt"));
  EXPECT_FALSE(script.EarlierRecordOwns(u"C:\\U\\b.txt"));
  EXPECT_FALSE(script.EarlierRecordOwns(u"C:\\Spiel\\c\\"));
  EXPECT_FALSE(script.EarlierRecordOwns(u"C:\\Spiel\\d.txt"));
  // The file system does not tell letter cases apart, umlauts included.
  EXPECT_TRUE(script.EarlierRecordOwns(u"c:\\SPIEL\\A.TXT"));
  script.ContinueRecord({u"Delete;C:\\Spiel\\\u00E4rger.txt"});
  // U+00C4 against U+00E4: folding only the ASCII letters would miss this match.
  EXPECT_TRUE(script.EarlierRecordOwns(u"C:\\spiel\\\u00C4RGER.TXT"));
}
