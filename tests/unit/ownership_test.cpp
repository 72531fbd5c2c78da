// The content lines of the record: written and read back, and what is not
// one of them.
#include <gtest/gtest.h>

#include "record/Ownership.h"

namespace {

TEST(ContentRecord, RoundTripsAndReadsOnlyWellFormedLines) {
  const Fingerprint fingerprint{72095, 0x085df017};
  const Text line = ContentRecord(u"C:\\Spiel\\Stra\u00DFen\\Fahrplan Linie 7.txt", fingerprint);
  EXPECT_EQ(line, u"Inhalt;C:\\Spiel\\Stra\u00DFen\\Fahrplan Linie 7.txt;72095;085df017");
  const std::optional<ContentLine> parsed = ParseContentRecord(line);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Path, u"C:\\Spiel\\Stra\u00DFen\\Fahrplan Linie 7.txt");
  EXPECT_EQ(parsed->Content, fingerprint);
  EXPECT_EQ(ParseRecord(line).Kind, RecordKind::None) << "the record's reader passes over it";

  const Text refused[] = {
      u"Inhalt;C:\\a.txt;12",              // one number only
      u"Inhalt;;12;0000000a",              // no path
      u"Inhalt;C:\\a.txt;x;0000000a",      // size not a number
      u"Inhalt;C:\\a.txt;12;a",            // CRC not eight digits
      u"Inhalt;C:\\a.txt;12;0000000g",     // not hex
      u"inhalt;C:\\a.txt;12;0000000a",     // keyword case
      u"Inhalte;C:\\a.txt;12;0000000a",    // another keyword
      u"Inhalt;C:\\a.txt;99999999999999999999;0000000a",  // past 64 bits
      u"Delete;C:\\a.txt",
  };
  for (const Text& bad : refused) EXPECT_FALSE(ParseContentRecord(bad)) << TextToUtf8(bad);
}

TEST(Fingerprints, TheLastLineForAPathCountsWhateverItsLetterCase) {
  const Fingerprints recorded({u"Delete;C:\\Spiel\\a.txt", ContentRecord(u"C:\\Spiel\\a.txt", {1, 1}),
                               ContentRecord(u"C:\\SPIEL\\A.TXT", {2, 2}), ContentRecord(u"C:\\Spiel\\b.txt", {3, 3})});
  ASSERT_TRUE(recorded.Of(u"c:\\spiel\\a.txt"));
  EXPECT_EQ(*recorded.Of(u"c:\\spiel\\a.txt"), (Fingerprint{2, 2}));
  EXPECT_EQ(*recorded.Of(u"C:\\Spiel\\b.txt"), (Fingerprint{3, 3}));
  EXPECT_EQ(recorded.Of(u"C:\\Spiel\\c.txt"), nullptr);
  EXPECT_EQ(FingerprintOfBytes("a"), (Fingerprint{1, 0xe8b7be43}));
  EXPECT_EQ(FingerprintOfBytes(""), (Fingerprint{0, 0}));
}

}  // namespace
