/*
 * Checks how a debug line is put together and how the debug option among the arguments sets the
 * level. The format tests pass a fixed time, a main-thread flag and their own indentation text,
 * which each call reads and may change, so the order of calls within a test matters. The option
 * tests exchange the global sink and level through a fixture and look at the messages that arrive.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "system/DebugLog.h"

namespace {

struct Captured {
  int32_t level;
  int32_t reserved;
  Text message;
};
// At file level because the sink is a plain function pointer and can't carry an object to record
// into. SetUp empties it for each test of the fixture.
std::vector<Captured> captured;

void CaptureSink(int32_t Level, int32_t Reserved, const Text& Message) {
  captured.push_back({Level, Reserved, Message});
}

// Puts a recording sink in place of the installed one for one test and
// restores the sink and the level afterwards.
class DebugOptionTest : public ::testing::Test {
 protected:
  // The old sink and level are saved before they are replaced; the other order would save the
  // test's own values and leave them installed for later tests.
  void SetUp() override {
    savedSink_ = DebugLog;
    savedLevel_ = DebugLevel;
    DebugLog = CaptureSink;
    DebugLevel = 3;
    captured.clear();
  }
  void TearDown() override {
    DebugLog = savedSink_;
    DebugLevel = savedLevel_;
  }

 private:
  DebugSink savedSink_ = nullptr;
  int32_t savedLevel_ = 3;
};

// One-digit parts show the padding: hour 14, minute 5, second 9 and millisecond 23 become
// 14.05.09.023.
const DebugTime kTime{2026, 3, 7, 14, 5, 9, 23};

// The flag after the time tells whether the main thread writes; false adds [T]. An empty message
// still leaves the space after the bracket.
TEST(DebugLineFormat, TimeLevelAndThreadMarker) {
  Text indent;
  EXPECT_EQ(FormatDebugLineAt(3, u"Debuglevel switched to : 5", kTime, true, indent),
            u"14.05.09.023 [3] Debuglevel switched to : 5");
  EXPECT_EQ(FormatDebugLineAt(7, u"x", kTime, false, indent), u"14.05.09.023 [7][T] x");
  EXPECT_EQ(FormatDebugLineAt(-12, u"", DebugTime{2026, 1, 1, 0, 0, 0, 0}, true, indent), u"00.00.00.000 [-12] ");
  EXPECT_EQ(FormatDebugLineAt(9, u"y", DebugTime{2026, 12, 31, 23, 59, 59, 999}, true, indent),
            u"23.59.59.999 [9] y");
}

// A Start line is written first and indents what follows by two spaces; an Ende line takes two
// back before it is written. So "Start B" stands at two, "y" at four and "Ende B" at two again, in
// line with its Start.
TEST(DebugLineFormat, LevelFiveNestsStartAndEnde) {
  Text indent;
  const char16_t* messages[] = {u"Start A", u"x", u"Start B", u"y", u"Ende B", u"Ende A", u"z"};
  const char16_t* expectedIndent[] = {u"", u"  ", u"  ", u"    ", u"  ", u"", u""};
  for (size_t i = 0; i < std::size(messages); ++i) {
    const Text line = FormatDebugLineAt(5, messages[i], kTime, true, indent);
    EXPECT_EQ(line, u"14.05.09.023 [5] " + Text(expectedIndent[i]) + messages[i]) << i;
  }
  EXPECT_EQ(indent, u"");
}

TEST(DebugLineFormat, IndentRulesAtTheEdges) {
  Text indent;
  // "Ende" with nothing to take back stays at the left margin.
  EXPECT_EQ(FormatDebugLineAt(5, u"Ende", kTime, true, indent), u"14.05.09.023 [5] Ende");
  EXPECT_EQ(indent, u"");
  // Case matters and the word must open the text.
  FormatDebugLineAt(5, u"start", kTime, true, indent);
  FormatDebugLineAt(5, u"Neustart", kTime, true, indent);
  EXPECT_EQ(indent, u"");
  // Only the beginning is compared, so a longer word such as "Startwert" indents too.
  FormatDebugLineAt(5, u"Startwert", kTime, true, indent);
  EXPECT_EQ(indent, u"  ");
  // Lines of other levels use the indentation but never change it.
  EXPECT_EQ(FormatDebugLineAt(3, u"Start X", kTime, true, indent), u"14.05.09.023 [3]   Start X");
  EXPECT_EQ(FormatDebugLineAt(3, u"Ende X", kTime, true, indent), u"14.05.09.023 [3]   Ende X");
  EXPECT_EQ(indent, u"  ");
  // An odd indentation (set by hand) never goes below empty.
  indent = u" ";
  // Ende takes back two spaces, but only one is there.
  FormatDebugLineAt(5, u"Ende", kTime, true, indent);
  EXPECT_EQ(indent, u"");
}

TEST(DebugLineFormat, LevelOneHasDateAndTimeButNoBrackets) {
  Text indent = u"    ";
  const Text line = FormatDebugLineAt(1, u"Hallo", kTime, false, indent);
  EXPECT_EQ(line, LocalDateTimeText(kTime) + u" Hallo");
  EXPECT_EQ(line.find(u'['), Text::npos);
  EXPECT_NE(line.find(u"2026"), Text::npos) << TextToUtf8(line);  // the year is in every short date form
  EXPECT_NE(line.find(u"05"), Text::npos) << TextToUtf8(line);
  EXPECT_EQ(line.find(u"    Hallo"), Text::npos) << "level 1 carries no indentation";
  EXPECT_EQ(indent, u"    ");
#ifndef _WIN32
  // The exact text is checked only here, because Windows takes the form of the date from the
  // user's settings.
  EXPECT_EQ(line, u"07.03.2026 14:05:09 Hallo");
#endif
}

TEST(DebugLineFormat, CurrentLineCarriesTheThreadMarker) {
  // Makes the test's thread the main one; without it the marker of the first line would depend on
  // what ran before.
  RememberMainThread();
  EXPECT_TRUE(OnMainThread());
  const Text mine = FormatDebugLine(3, u"hier");
  Text other;
  // The join comes before "other" is read, so the two threads never touch it at once.
  std::thread([&other] { other = FormatDebugLine(3, u"dort"); }).join();
  EXPECT_NE(mine.find(u" [3] hier"), Text::npos) << TextToUtf8(mine);
  EXPECT_NE(other.find(u" [3][T] dort"), Text::npos) << TextToUtf8(other);
  // hh.nn.ss.zzz from the clock
  ASSERT_GE(mine.size(), 12u);
  for (size_t i : {2u, 5u, 8u}) EXPECT_EQ(mine[i], u'.') << TextToUtf8(mine);
}

// A name without an equals sign is no debug option, so "DEBUG" alone changes nothing.
TEST_F(DebugOptionTest, NoOptionLeavesLevelThreeAndSaysNothing) {
  ScanDebugOption({});
  ScanDebugOption({u"a", u"DEBUG", u"/quiet", u"x=y"});
  EXPECT_EQ(DebugLevel, 3);
  EXPECT_TRUE(captured.empty());
}

// The name before the equals sign needs only to contain "debug", in any case. A value that is
// empty, no plain number or too large for 32 bits gives level 9.
TEST_F(DebugOptionTest, OptionForms) {
  struct Case {
    std::vector<Text> args;
    int32_t level;
  };
  const Case cases[] = {
      {{u"DEBUG=5"}, 5},
      {{u"debug=5"}, 5},
      {{u"/DEBUG=5"}, 5},
      {{u"--Debug=-1"}, -1},
      {{u"MYDEBUGLEVEL=4"}, 4},
      {{u"DEBUG="}, 9},
      {{u"DEBUG=x"}, 9},
      {{u"DEBUG= 5"}, 9},
      {{u"DEBUG=99999999999"}, 9},
      {{u"a", u"DEBUG=2", u"b"}, 2},
      {{u"DEBUG=2", u"DEBUG=6"}, 2},           // only the first counts
      {{u"DEBUG", u"x=DEBUG", u"DEBUG=6"}, 6},  // DEBUG in the value does not count
  };
  for (const Case& c : cases) {
    captured.clear();
    // Each row starts from level 3, so a level left by the row before can't pass for its result.
    DebugLevel = 3;
    ScanDebugOption(c.args);
    EXPECT_EQ(DebugLevel, c.level) << TextToUtf8(c.args[0]);
    // Stops here if nothing was captured, since the next lines read the first entry.
    ASSERT_EQ(captured.size(), 1u) << TextToUtf8(c.args[0]);
    // The announcement has level 3 and reaches the sink even when the new level is lower, as with
    // -1.
    EXPECT_EQ(captured[0].level, 3);
    EXPECT_EQ(captured[0].reserved, 0);
    EXPECT_EQ(captured[0].message, u"Debuglevel switched to : " + IntToText(c.level));
  }
}

// Starts without a sink to show that one is installed. The announcement goes to the real writer
// and not to the recording sink, so only the sink and the level are compared.
TEST_F(DebugOptionTest, StartInstallsTheWriterAndAnnounces) {
  DebugLog = nullptr;
  StartDebugLog({u"debug=7"});
  EXPECT_EQ(DebugLog, &WriteDebugLine);
  EXPECT_EQ(DebugLevel, 7);
}

}  // namespace
