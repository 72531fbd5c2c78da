/*
 * Checks lookups of texts and hints by number, and the binary block that fills the table they
 * search. A lookup reads the global TextTable, stores a missing default there and reports the miss
 * through the global DebugLog, so the fixture swaps the sink and empties the table around each of
 * its tests. HandMadeBlock encodes the block a second time, which lets the reader and the builder
 * be checked against the layout and not just against each other. The file tests then put such
 * blocks behind program bytes on disk and load them by path.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "system/DebugLog.h"
#include "language/Language.h"
#ifdef _WIN32
#include "text/Text.win.h"
#endif

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Level and text of each message since SetUp; the sink's middle argument is not kept.
std::vector<std::pair<int32_t, Text>> logged;

void CaptureSink(int32_t Level, int32_t, const Text& Message) { logged.emplace_back(Level, Message); }

// Each test starts with an empty text table and records what reaches the log.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSink_ = DebugLog;
    DebugLog = CaptureSink;
    logged.clear();
    TextTable.clear();
  }
  void TearDown() override {
    DebugLog = savedSink_;
    TextTable.clear();
  }

 private:
  DebugSink savedSink_ = nullptr;
};

// An encoder written from the block's layout, independent of
// BuildLanguageBlock: the byte chain, then "LngB", format, length.
Bytes HandMadeBlock(const std::u16string& text, bool withBom, const char* signature = "LngB", uint16_t format = 1,
                    int64_t lengthOverride = -1) {
  Bytes plain;
  // The BOM belongs to the text and is scrambled with it; it is no header in front of the block.
  std::u16string all = withBom ? u"\uFEFF" + text : text;
  for (char16_t c : all) {
    // Units go out low byte first, whatever the byte order of the machine.
    plain.push_back(static_cast<uint8_t>(c));
    plain.push_back(static_cast<uint8_t>(c >> 8));
  }
  Bytes block(plain.size());
  const uint8_t key = static_cast<uint8_t>(ADDON_LANGBLOCK_KEY);
  // Chains each byte to the scrambled byte before it and the first one to the constant. A zero
  // byte therefore repeats its predecessor: plain 30 00 becomes key^30 followed by the same value
  // again.
  for (size_t i = 0; i < plain.size(); ++i) block[i] = plain[i] ^ (i == 0 ? key : block[i - 1]);
  block.insert(block.end(), signature, signature + 4);
  block.push_back(static_cast<uint8_t>(format));
  block.push_back(static_cast<uint8_t>(format >> 8));
  // The length covers the whole block with its trailer. Text, signature and format are already in,
  // and the 4 stands for the length field itself: "0001=a" without a BOM gives 12 + 6 + 4 = 22.
  // Any negative override selects this right value.
  const int64_t length = lengthOverride >= 0 ? lengthOverride : static_cast<int64_t>(block.size() + 4);
  // Keeps the low 32 bits, so an override of 0xFFFFFFF6 is written as it is and reads as -10 when
  // taken as signed.
  const uint32_t l = static_cast<uint32_t>(length);
  for (int s = 0; s < 32; s += 8) block.push_back(static_cast<uint8_t>(l >> s));
  return block;
}

bool Parse(const Bytes& data, TextLines& target, bool unscramble = true, bool sort = false) {
  return ParseLanguageBlock(data.data(), data.size(), target, unscramble, sort);
}

// Takes the wide form on Windows, so that umlauts in the path do not depend on the narrow code
// page.
Text PathText(const fs::path& p) {
#ifdef _WIN32
  return FromW(p.wstring().c_str());
#else
  return TextFromUtf8(p.string());
#endif
}

void WriteFile(const fs::path& p, const Bytes& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // A failure here ends only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(out.good());
}

// ---------------------------------------------------------------- lookups

TEST_F(LanguageTest, MissStoresTheFirstDefaultAndReportsOnce) {
  EXPECT_EQ(GetLangText(26, u"Willkommen"), u"Willkommen");
  EXPECT_EQ(TextTable, TextLines{u"0026=Willkommen"});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].first, 7);
  // The number is right-aligned in the message: 26 follows four blanks, and a single digit follows
  // five.
  EXPECT_EQ(logged[0].second, u"Missing String:    26 - Willkommen");

  // The line stored by the first call now wins over the new default, and a hit is not logged.
  EXPECT_EQ(GetLangText(26, u"Installationsfortschritt"), u"Willkommen");
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_EQ(TextTable.size(), 1u);
}

TEST_F(LanguageTest, KeysArePaddedDecimalNumbers) {
  struct Case {
    int32_t number;
    Text textKey;
    Text hintKey;
  };
  // Padding fills up to four characters and goes in front of the minus sign, which counts as one
  // of them: -5 gives 00-5. Longer numbers are not cut.
  const Case cases[] = {
      {0, u"0000", u"0000h"},     {26, u"0026", u"0026h"},     {101, u"0101", u"0101h"},
      {905, u"0905", u"0905h"},   {12345, u"12345", u"12345h"}, {-5, u"00-5", u"00-5h"},
  };
  for (const Case& c : cases) {
    // With an empty table both calls miss, so each appends its line and the keys can be read off
    // in call order.
    TextTable.clear();
    GetLangText(c.number, u"T");
    GetLangHint(c.number, u"H");
    EXPECT_EQ(TextTable, (TextLines{c.textKey + u"=T", c.hintKey + u"=H"})) << c.number;
  }
  EXPECT_EQ(logged.back().second, u"Missing Hint:    -5 - H");
}

TEST_F(LanguageTest, LookupIgnoresCaseTakesTheFirstMatchAndNeedsTheWholeKey) {
  // Near misses surround the right line: 00260 only begins like the key, the bare 0026 has no
  // equals sign, and the last line has an empty key. The capital H must still match the hint key.
  TextTable = {u"00260=falsch", u"0026", u"0026=Erste", u"0026=Zweite", u"0101H=Hinweis", u"=leer"};
  EXPECT_EQ(GetLangText(26, u"x"), u"Erste");
  EXPECT_EQ(GetLangHint(101, u"x"), u"Hinweis");
  EXPECT_TRUE(logged.empty());
  // The lines stay as they were: nothing was missing.
  EXPECT_EQ(TextTable.size(), 6u);
}

TEST_F(LanguageTest, EmptyTextCountsAsMissingAndIsReplacedInPlace) {
  TextTable = {u"0001=a", u"0007=", u"0009=b"};
  // The empty line is overwritten where it stands. Appending a second 0007 line would leave the
  // empty one in front of it.
  EXPECT_EQ(GetLangText(7, u"Sieben"), u"Sieben");
  EXPECT_EQ(TextTable, (TextLines{u"0001=a", u"0007=Sieben", u"0009=b"}));
  EXPECT_EQ(logged.size(), 1u);
}

TEST_F(LanguageTest, EmptyDefaults) {
  // A text with an empty default is reported every time, as nothing is stored.
  EXPECT_EQ(GetLangText(3, u""), u"");
  EXPECT_EQ(GetLangText(3, u""), u"");
  EXPECT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].second, u"Missing String:     3 - ");
  // A hint with an empty default is neither stored nor reported.
  EXPECT_EQ(GetLangHint(3, u""), u"");
  EXPECT_EQ(logged.size(), 2u);
  EXPECT_TRUE(TextTable.empty());
}

TEST_F(LanguageTest, LineBreaksAreExpandedInEveryResultButStoredAsWritten) {
  // Four backslashes in the literal are two in the text, and that pair stands for a line break.
  TextTable = {u"0031=A\\\\B", u"0031h=\\\\"};
  EXPECT_EQ(GetLangText(31, u""), u"A\n\rB");
  EXPECT_EQ(GetLangHint(31, u""), u"\n\r");
  EXPECT_EQ(GetLangText(32, u"C\\\\D"), u"C\n\rD");
  // Only the returned text is expanded. The table and the log keep the backslashes, so the next
  // lookup can expand the stored line again.
  EXPECT_EQ(TextTable.back(), u"0032=C\\\\D");
  EXPECT_EQ(logged.back().second, u"Missing String:    32 - C\\\\D");
}

TEST(ExpandLineBreaks, CountsPairsFromTheLeft) {
  struct Case {
    Text in;
    Text out;
    int count;
  };
  // Pairs are taken from the left and do not overlap: three backslashes give one break and a
  // leftover backslash, four give two breaks.
  const Case cases[] = {
      {u"", u"", 0},
      {u"ohne", u"ohne", 0},
      {u"\\", u"\\", 0},
      {u"a\\\\b\\\\c", u"a\n\rb\n\rc", 2},
      {u"\\\\\\", u"\n\r\\", 1},
      {u"\\\\\\\\", u"\n\r\n\r", 2},
      {u"ä\\\\ö", u"ä\n\rö", 1},
  };
  for (const Case& c : cases) {
    // ExpandLineBreaks changes its argument in place, so each row works on a copy.
    Text s = c.in;
    EXPECT_EQ(ExpandLineBreaks(s), c.count) << TextToUtf8(c.in);
    EXPECT_EQ(s, c.out) << TextToUtf8(c.in);
  }
}

// ---------------------------------------------------------------- the block

TEST(LanguageBlockFormat, ReadsABlockBuiltFromTheLayoutAlone) {
  // Uses CR LF, LF and a lone CR as line ends. The backslash pair and the "#" markers must arrive
  // unchanged, as loading does not interpret them.
  const std::u16string text = u"0001=Grüße\r\n0002=A\\\\B##\n0003=#-#*#+\r0004=Ende";
  TextLines lines;
  ASSERT_TRUE(Parse(HandMadeBlock(text, true), lines));
  EXPECT_EQ(lines, (TextLines{u"0001=Grüße", u"0002=A\\\\B##", u"0003=#-#*#+", u"0004=Ende"}));
}

TEST(LanguageBlockFormat, BuilderOutputMatchesTheLayout) {
  const TextLines lines = {u"0026=Willkommen", u"0101h=Hinweis ä"};
  const Bytes built = BuildLanguageBlock(lines);
  // The builder starts with a BOM and joins the lines with CR LF, with no break after the last
  // one.
  EXPECT_EQ(built, HandMadeBlock(u"0026=Willkommen\r\n0101h=Hinweis ä", true));
  TextLines back;
  ASSERT_TRUE(Parse(built, back));
  EXPECT_EQ(back, lines);
  // An empty list still makes a valid block that loads as an empty table.
  back = {u"alt"};
  ASSERT_TRUE(Parse(BuildLanguageBlock({}), back));
  EXPECT_TRUE(back.empty());
}

TEST(LanguageBlockFormat, ScrambleAndUnscrambleAreInverse) {
  std::mt19937 rng(7);
  for (size_t n : {0u, 1u, 2u, 3u, 257u}) {
    Bytes data(n);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    Bytes work = data;
    ScrambleBlock(work.data(), work.size());
    // An empty buffer has nothing to change, so a difference is only asked of the longer ones.
    if (n > 1) EXPECT_NE(work, data);
    EXPECT_TRUE(UnscrambleBlock(work.data(), work.size()));
    EXPECT_EQ(work, data) << n;
  }
  // Byte 0 is XORed with the constant, every later byte with its scrambled predecessor.
  Bytes one = {0x00, 0x00};
  ScrambleBlock(one.data(), one.size());
  // Zero XOR the constant is the constant, and the next zero is XORed with that result, so the
  // value runs on.
  EXPECT_EQ(one[0], ADDON_LANGBLOCK_KEY);
  EXPECT_EQ(one[1], ADDON_LANGBLOCK_KEY);
}

TEST(LanguageBlockFormat, TrailerAcceptance) {
  struct Case {
    const char* name;
    const char* signature;
    uint16_t format;
    int64_t length;  // -1: the right one
    bool accepted;
  };
  // Either the signature or format 1 is enough; only a trailer with neither is refused, and "lngb"
  // shows that case matters. The true length is 22. A length of 9 is one less than the trailer
  // alone, 0xFFFFFFF6 is negative as a signed number, and 1000 reaches back past the start of the
  // data.
  const Case cases[] = {
      {"signature and format", "LngB", 1, -1, true},
      {"signature with another format", "LngB", 2, -1, true},
      {"format 1 with another signature", "XXXX", 1, -1, true},
      {"neither", "lngb", 2, -1, false},
      {"length below the trailer", "LngB", 1, 9, false},
      {"negative length", "LngB", 1, 0xFFFFFFF6, false},
      {"length beyond the data", "LngB", 1, 1000, false},
  };
  for (const Case& c : cases) {
    const Bytes block = HandMadeBlock(u"0001=a", false, c.signature, c.format, c.length);
    // A refused block must leave this line in place, while an accepted one replaces it.
    TextLines lines = {u"vorher"};
    EXPECT_EQ(Parse(block, lines), c.accepted) << c.name;
    EXPECT_EQ(lines, c.accepted ? TextLines{u"0001=a"} : TextLines{u"vorher"}) << c.name;
  }
}

TEST(LanguageBlockFormat, ShortLengthReadsOnlyTheTailOfTheData) {
  // The length may be smaller than the data: only the last bytes form the
  // block, whatever precedes it (the program) is ignored.
  Bytes file(100, 0xCC);
  const Bytes block = HandMadeBlock(u"0001=x", true);
  file.insert(file.end(), block.begin(), block.end());
  TextLines lines;
  // The block takes 14 bytes of text and 10 of trailer, so its length of 24 skips the 100 bytes in
  // front.
  ASSERT_TRUE(Parse(file, lines));
  EXPECT_EQ(lines, TextLines{u"0001=x"});
  // Exactly a trailer: an empty table.
  Bytes bare = HandMadeBlock(u"", false);
  // Four bytes of signature, two of format and four of length.
  ASSERT_EQ(bare.size(), 10u);
  lines = {u"x"};
  ASSERT_TRUE(Parse(bare, lines));
  EXPECT_TRUE(lines.empty());
  // Fewer than ten bytes are no block.
  EXPECT_FALSE(Parse(Bytes(bare.begin() + 1, bare.end()), lines));
  EXPECT_FALSE(ParseLanguageBlock(nullptr, 0, lines, true, false));
}

TEST(LanguageBlockFormat, TextRules) {
  struct Case {
    const char* name;
    std::u16string text;
    bool bom;
    TextLines lines;
  };
  // The NUL case builds its string in pieces, because a literal without a length would end at the
  // NUL; 14 is the size of the part before it. Only CR directly followed by LF counts as one
  // break. In the reverse order each ends a line, which leaves an empty one between them.
  const Case cases[] = {
      {"one BOM is dropped, a second stays", u"\uFEFF0001=a", true, {u"\uFEFF0001=a"}},
      {"BOM is optional", u"0001=a", false, {u"0001=a"}},
      {"text ends at NUL", std::u16string(u"0001=a\r\n0002=b", 14) + char16_t(0) + u"0003=c", true, {u"0001=a", u"0002=b"}},
      {"CR, LF and CR LF end lines", u"a\rb\nc\r\nd", true, {u"a", u"b", u"c", u"d"}},
      {"LF CR is two breaks", u"a\n\rb", true, {u"a", u"", u"b"}},
      {"a final break adds no line", u"a\r\n", true, {u"a"}},
      {"empty lines are kept", u"a\r\n\r\nb", true, {u"a", u"", u"b"}},
  };
  for (const Case& c : cases) {
    TextLines lines;
    ASSERT_TRUE(Parse(HandMadeBlock(c.text, c.bom), lines)) << c.name;
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

TEST(LanguageBlockFormat, OddByteCountAndUnscrambledText) {
  // Plain (unscrambled) text with an odd stray byte before the trailer.
  Bytes block = {'a', 0, '=', 0, 'b', 0, 'Z', 'L', 'n', 'g', 'B', 1, 0, 17, 0, 0, 0};
  TextLines lines;
  // Ten of the 17 bytes are trailer, which leaves seven for the text. The odd Z cannot form a
  // UTF-16 unit and is dropped.
  ASSERT_TRUE(Parse(block, lines, /*unscramble=*/false));
  EXPECT_EQ(lines, TextLines{u"a=b"});
}

TEST_F(LanguageTest, SortedLoadPutsEqualKeysInCaseInsensitiveOrder) {
  // Lookups take the first match, so with duplicate keys the sort decides which text is found:
  // Eins moves ahead of Zwei although it was written later.
  const Bytes block = BuildLanguageBlock({u"0026=Zwei", u"0026=Eins", u"0101h=b", u"0101H=A", u"0002=x"});
  ASSERT_TRUE(Parse(block, TextTable, true, /*sort=*/true));
  EXPECT_EQ(TextTable, (TextLines{u"0002=x", u"0026=Eins", u"0026=Zwei", u"0101H=A", u"0101h=b"}));
  EXPECT_EQ(GetLangText(26, u"?"), u"Eins");
  EXPECT_EQ(GetLangHint(101, u"?"), u"A");
}

TEST_F(LanguageTest, WrongConstantLoadsGarbageAndLookupsFallBack) {
  Bytes block = BuildLanguageBlock({u"0026=Willkommen"});
  // Byte 0 also unscrambles byte 1, so both halves of the BOM change: FF FE becomes A5 A4. The
  // resulting character is no BOM and stays in front of 0026, so the key no longer matches. The
  // load still succeeds because the trailer is not scrambled.
  block[0] ^= 0x5A;  // as if scrambled with another constant
  ASSERT_TRUE(Parse(block, TextTable));
  EXPECT_EQ(GetLangText(26, u"Standard"), u"Standard");
}

// ---------------------------------------------------------------- files

class LanguageFileTest : public LanguageTest {
 protected:
  void SetUp() override {
    LanguageTest::SetUp();
    // The umlaut makes each file test pass a non-ASCII path to the loader, and the random suffix
    // keeps parallel runs apart.
    fs::path name(u8"langtest-Zäune-");
    name += std::to_string(std::random_device{}());
    dir_ = fs::temp_directory_path() / name;
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code a failed clean-up does not throw, so the base class still restores the
    // sink.
    std::error_code ec;
    fs::remove_all(dir_, ec);
    LanguageTest::TearDown();
  }
  fs::path dir_;
};

TEST_F(LanguageFileTest, LoadsTheBlockAtTheEndOfAProgramAndReplacesTheTable) {
  Bytes program(64 * 1024);
  std::mt19937 rng(3);
  for (auto& b : program) b = static_cast<uint8_t>(rng());
  const TextLines lines = {u"0026=Grüß Gott\\\\Willkommen##", u"0027=Über#-", u"0028=#*Haken", u"0029=#+Groß"};
  const Bytes block = BuildLanguageBlock(lines);
  program.insert(program.end(), block.begin(), block.end());
  const fs::path file = dir_ / u8"setüp.exe";
  WriteFile(file, program);

  GetLangText(5, u"vorher");  // a stored default that the load drops
  ASSERT_TRUE(LoadLanguageBlock(PathText(file), TextTable, true, false));
  EXPECT_EQ(TextTable, lines);
  EXPECT_EQ(GetLangText(26, u"x"), u"Grüß Gott\n\rWillkommen##");
  // Had the old line survived the load, this would return "vorher".
  EXPECT_EQ(GetLangText(5, u"nachher"), u"nachher");
}

TEST_F(LanguageFileTest, FilesWithoutABlockLeaveTheTableAlone) {
  TextTable = {u"0001=bleibt"};
  const fs::path empty = dir_ / "empty.exe";
  WriteFile(empty, {});
  const fs::path small = dir_ / "small.exe";
  WriteFile(small, {1, 2, 3});
  const fs::path plain = dir_ / "plain.exe";
  // The last ten bytes hold neither the signature nor format 1.
  WriteFile(plain, Bytes(4096, 0x90));
  // Claims 2^30 bytes, although the file holds only 24.
  Bytes longLength = HandMadeBlock(u"0001=a", true, "LngB", 1, 1 << 30);
  const fs::path lying = dir_ / "lying.exe";
  WriteFile(lying, longLength);

  // Besides the files written above, this tries a name that does not exist and the directory
  // itself.
  for (const fs::path& p : {dir_ / "fehlt.exe", empty, small, plain, lying, dir_}) {
    EXPECT_FALSE(LoadLanguageBlock(PathText(p), TextTable, true, false)) << p.string();
    EXPECT_EQ(TextTable, TextLines{u"0001=bleibt"}) << p.string();
  }
}

#ifndef _WIN32
TEST_F(LanguageFileTest, NamedPipeIsRefusedWithoutWaitingForAWriter) {
  const fs::path pipe = dir_ / "pipe.exe";
  // Opening a pipe for reading normally blocks until a writer appears, so a loader that opened the
  // path without checking its type would hang here and never return false.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  TextLines lines = {u"bleibt"};
  EXPECT_FALSE(LoadLanguageBlock(PathText(pipe), lines, true, false));
  EXPECT_EQ(lines, TextLines{u"bleibt"});
}
#endif

}  // namespace
