/*
 * Follows a language source from raw bytes to the strings a lookup returns. DecodeSourceText turns
 * the bytes into UTF-16, ParseLanguageSource turns that into lines with normalised keys, and
 * BuildLanguageBlock packs the lines for LoadLanguageBlock to read back. The first tests feed the
 * decoder and the parser alone, while the last sends a sample through every stage and a temporary
 * file. That last test uses the global TextTable and DebugLog, which the lookups share.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "system/DebugLog.h"
#include "language/Language.h"
#include "language/LanguageSource.h"
#ifdef _WIN32
#include "text/Text.win.h"
#endif

namespace fs = std::filesystem;

namespace {

// Writes each UTF-16 unit as two bytes in the chosen order: U+00FC becomes FC 00 in little-endian
// and 00 FC in big-endian. The cast keeps only the low byte of the unit.
std::vector<uint8_t> Utf16(const std::u16string& text, bool bigEndian, bool bom) {
  std::vector<uint8_t> out;
  auto put = [&](char16_t c) {
    out.push_back(static_cast<uint8_t>(bigEndian ? c >> 8 : c));
    out.push_back(static_cast<uint8_t>(bigEndian ? c : c >> 8));
  };
  if (bom) put(u'\uFEFF');
  for (char16_t c : text) put(c);
  return out;
}

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(LanguageSourceText, EncodingsAreRecognised) {
  const std::u16string text = u"26=Grüße\r\n101h=Ölstand";
  const std::string utf8 = "26=Grüße\r\n101h=Ölstand";
  EXPECT_EQ(DecodeSourceText(Bytes(utf8)), text);
  EXPECT_EQ(DecodeSourceText(Bytes("\xEF\xBB\xBF" + utf8)), text);
  EXPECT_EQ(DecodeSourceText(Utf16(text, false, true)), text);
  EXPECT_EQ(DecodeSourceText(Utf16(text, true, true)), text);
  // Without a BOM only the bytes themselves can tell the order. The ASCII characters carry a zero
  // byte at odd offsets here and at even offsets in the big-endian call below.
  EXPECT_EQ(DecodeSourceText(Utf16(text, false, false)), text);
  EXPECT_EQ(DecodeSourceText(Utf16(text, true, false)), text);
  EXPECT_EQ(DecodeSourceText({}), u"");
  // A cut last UTF-16 character is shown, not dropped silently.
  std::vector<uint8_t> cut = Utf16(u"1=a", false, true);
  // The BOM and three characters fill eight bytes, so this ninth one is half a unit.
  cut.push_back('b');
  EXPECT_EQ(DecodeSourceText(cut), u"1=a\uFFFD");
}

TEST(LanguageSourceParse, KeysAreNormalisedAndCommentsSkipped) {
  // Mixes CR LF, LF and a lone CR as line ends. Keys lose surrounding blanks and surplus zeros and
  // are then padded to four digits, so 00905 becomes 0905 while 12345 keeps all five. The text
  // after the first "=" stays untouched, including blanks and further equals signs.
  const Text source =
      u"; Kommentar\r\n"
      u"# auch einer\n"
      u"\n"
      u"   \t\n"
      u"26=Willkommen\r\n"
      u" 7 =  mit Leerzeichen \r"
      u"00905=Fortschritt\n"
      u"101H=Hinweis=mit=Gleich\n"
      u"12345=fünfstellig\n"
      u"8=\n"
      u"0=Null";
  TextLines lines;
  LanguageSourceError error;
  ASSERT_TRUE(ParseLanguageSource(source, lines, error)) << TextToUtf8(error.Message);
  EXPECT_EQ(lines, (TextLines{u"0026=Willkommen", u"0007=  mit Leerzeichen ", u"0905=Fortschritt",
                              u"0101h=Hinweis=mit=Gleich", u"12345=fünfstellig", u"0008=", u"0000=Null"}));
}

TEST(LanguageSourceParse, BadLinesAreNamedAndNothingIsReturned) {
  struct Case {
    const char* name;
    Text source;
    size_t line;
    Text fragment;
  };
  const Case cases[] = {
      {"no equals sign", u"1=a\nkein Text\n", 2, u"no \"=\""},
      {"letters as key", u"1=a\r\n\r\nabc=x", 3, u"not a text number"},
      {"empty key", u"=x", 1, u"not a text number"},
      {"negative key", u"-5=x", 1, u"not a text number"},
      {"key beyond 32 bits", u"2147483648=x", 1, u"not a text number"},
      {"hint mark alone", u"h=x", 1, u"not a text number"},
      {"blank inside the key", u"2 6=x", 1, u"not a text number"},
      {"number twice in other spellings", u"26=a\n0026=b", 2, u"0026 was already given in line 1"},
      {"hint twice", u"5h=a\n5H=b", 2, u"0005h was already given in line 1"},
      {"NUL in a text", Text(u"1=a\0b", 5), 1, u"NUL"},
  };
  for (const Case& c : cases) {
    // The old line must survive, which shows that a failed parse does not touch the caller's list.
    TextLines lines = {u"vorher"};
    LanguageSourceError error;
    EXPECT_FALSE(ParseLanguageSource(c.source, lines, error)) << c.name;
    EXPECT_EQ(error.Line, c.line) << c.name;
    EXPECT_NE(error.Message.find(c.fragment), Text::npos) << c.name << ": " << TextToUtf8(error.Message);
    EXPECT_EQ(lines, TextLines{u"vorher"}) << c.name;
  }
  // A text and a hint of the same number are two different keys.
  TextLines lines;
  LanguageSourceError error;
  EXPECT_TRUE(ParseLanguageSource(u"5=a\n5h=b", lines, error));
}

void Silent(int32_t, int32_t, const Text&) {}

// The sample texts travel through a block in a file and come back from the
// lookups with their umlauts, line breaks and markers.
TEST(LanguageSourceParse, SampleTextsSurviveABlockInAFile) {
  std::ifstream in(fs::path(ADDON_SOURCE_DIR) / "tools" / "langblock" / "sample-de.txt", std::ios::binary);
  ASSERT_TRUE(in) << "sample-de.txt not found";
  const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  TextLines lines;
  LanguageSourceError error;
  ASSERT_TRUE(ParseLanguageSource(DecodeSourceText(raw), lines, error)) << TextToUtf8(error.Message);

  std::vector<uint8_t> program(5000, 0x4D);
  // The block has to come last, because the loader finds it by counting back from the end of the
  // file.
  const std::vector<uint8_t> block = BuildLanguageBlock(lines);
  program.insert(program.end(), block.begin(), block.end());
  fs::path name("sample-");
  name += std::to_string(std::random_device{}());
  name += ".exe";
  const fs::path file = fs::temp_directory_path() / name;
  {
    // The inner scope closes the stream, so the bytes are on disk before the loader opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  }
#ifdef _WIN32
  const Text path = FromW(file.wstring().c_str());
#else
  const Text path = TextFromUtf8(file.string());
#endif
  const DebugSink saved = DebugLog;
  DebugLog = Silent;
  const bool loaded = LoadLanguageBlock(path, TextTable, true, false);
  // Removed before the result is asserted, since a failing ASSERT_TRUE leaves the test at once and
  // the file would stay behind.
  std::error_code ec;
  fs::remove(file, ec);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(GetLangText(26, u"?"), u"Willkommen zur Installation der Erweiterung");
  EXPECT_EQ(GetLangText(27, u"?"),
            u"Bitte lesen Sie die folgenden Hinweise sorgfältig.\n\rKlicken Sie dann auf „Weiter“.");
  EXPECT_EQ(GetLangText(28, u"?"), u"Ich akzeptiere die Lizenzvereinbarung#*");
  EXPECT_EQ(GetLangText(29, u"?"), u"Größe: %s##");
  EXPECT_EQ(GetLangHint(101, u"?"), u"Öffnet den Ordner für die Übungsdaten");
  EXPECT_EQ(GetLangText(905, u"?"), u"Installationsfortschritt#+");
  EXPECT_EQ(GetLangText(906, u"?"), u"Später prüfen#-");
  // A number without a line yields the default and also stores it in TextTable, one more reason to
  // clear the table afterwards.
  EXPECT_EQ(GetLangText(1, u"Standard"), u"Standard");
  TextTable.clear();
  DebugLog = saved;
}

}  // namespace
