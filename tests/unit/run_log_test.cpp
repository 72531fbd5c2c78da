/*
 * Checks how log lines are formatted, which bytes reach the file and how a log that can't be
 * written behaves. The fixture gives each test a folder in the temp directory and deletes it
 * afterwards. Failures arrive through the reporter callback, which the tests set before Open so
 * that a failing Open is counted too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "system/RunLog.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF and the byte order mark as stored, so the tests compare the exact bytes.
std::string ReadAll(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name in the path keeps the folders of the fixture's tests apart.
    folder_ = fs::temp_directory_path() / ("runlog-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST(RunLogLine, TimeStampAndOneLinePerStep) {
  const DebugTime t{2026, 3, 7, 9, 5, 2, 45};
  EXPECT_EQ(FormatRunLogLine(t, u"Ziel: C:\\Spiel\\"), u"2026-03-07 09:05:02.045  Ziel: C:\\Spiel\\");
  // CR LF counts as one break, a lone LF as another. The two breaks at the end leave two
  // separators with an empty part between them.
  EXPECT_EQ(FormatRunLogLine(t, u"a\r\nb\nc\n\n"), u"2026-03-07 09:05:02.045  a | b | c |  | ");
}

TEST_F(RunLogTest, WritesUtf8LinesAndNeverTheSecret) {
  RunLog log;
  int reports = 0;
  log.SetFailureReporter([&](const Text&) { ++reports; });
  log.SetSecret(u"geheim-42");
  const fs::path path = folder_ / "setup.log";
  ASSERT_TRUE(log.Open(path.u16string()));
  const DebugTime t{2026, 12, 16, 10, 0, 0, 0};
  log.WriteAt(t, u"Zielordner: C:\\Straßen\\Brücke");
  // The secret is masked inside a longer word as well: geheim-42x becomes ***x.
  log.WriteAt(t, u"Kennwort geheim-42 und geheim-42x");
  // The literals are split after \x9F and \xBC because the next letters, e and c, are hex digits
  // and would be read as part of the escape.
  EXPECT_EQ(ReadAll(path),
            "\xEF\xBB\xBF"
            "2026-12-16 10:00:00.000  Zielordner: C:\\Stra\xC3\x9F" "en\\Br\xC3\xBC" "cke\r\n"
            "2026-12-16 10:00:00.000  Kennwort *** und ***x\r\n");
  EXPECT_EQ(reports, 0);
  // A second Open empties the file.
  ASSERT_TRUE(log.Open(path.u16string()));
  EXPECT_EQ(ReadAll(path), "\xEF\xBB\xBF");
}

TEST_F(RunLogTest, AnUnwritableLogIsReportedOnceAndTheRunGoesOn) {
  RunLog log;
  std::vector<Text> reports;
  log.SetFailureReporter([&](const Text& Message) { reports.push_back(Message); });
  // The folder "fehlt" is never created, so Open has to fail, and it must not create the path
  // itself.
  const fs::path path = folder_ / "fehlt" / "setup.log";
  EXPECT_FALSE(log.Open(path.u16string()));
  EXPECT_FALSE(log.IsOpen());
  log.Write(u"eins");
  log.Write(u"zwei");
  // The one report comes from Open or the first Write; the later calls stay silent.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(u"kann nicht geschrieben werden"), Text::npos);
  EXPECT_NE(reports[0].find(path.u16string()), Text::npos);
  EXPECT_FALSE(fs::exists(path));

  // A log that goes away after it was opened: reported once as well.
  reports.clear();
  const fs::path sub = folder_ / "weg";
  fs::create_directories(sub);
  // The same object has already reported a failure. After this successful Open it must be ready to
  // report once more.
  ASSERT_TRUE(log.Open((sub / "setup.log").u16string()));
  fs::remove_all(sub);
  log.Write(u"eins");
  log.Write(u"zwei");
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
