/*
 * Checks how a Windows version record is turned into display text, from the base name through
 * edition words and service pack to build number and bitness. The records are filled in by hand,
 * so the results do not depend on the system the tests run on. The later tests cover the functions
 * that join the parts checked by the earlier ones. Trailing and doubled blanks in the expected
 * texts belong to the result and must be kept.
 */
#include "system/WindowsVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string U8(const Text& text) { return TextToUtf8(text); }

// The defaults leave out edition, product type and service pack. The build number is not a
// parameter; tests that need it set it afterwards.
WindowsVersionRecord Record(uint32_t Platform, uint32_t Major, uint32_t Minor, uint16_t Suite = 0,
                            uint8_t ProductType = 0, const char16_t* ServicePack = u"") {
  WindowsVersionRecord r;
  r.PlatformId = Platform;
  r.MajorVersion = Major;
  r.MinorVersion = Minor;
  r.SuiteMask = Suite;
  r.ProductType = ProductType;
  r.ServicePack = ServicePack;
  return r;
}

struct NameCase {
  uint32_t Platform, Major, Minor;
  const char* Expected;
};

// Every row of the naming table, with product type 0 so that no edition
// words are added.
TEST(WindowsVersionBaseName, NamesEveryPlatformMajorAndMinor) {
  const NameCase cases[] = {
      {0, 3, 11, "Windows 3.11"},
      {0, 0, 0, "Windows 0.0"},
      {1, 4, 0, "Windows 95 "},
      {1, 4, 10, "Windows 98 "},
      {1, 4, 11, "Windows 98 SE "},
      {1, 4, 90, "Windows ME "},
      {1, 4, 3, "Windows 95 basierend ??? "},
      {2, 3, 51, "Windows NT "},
      {2, 4, 0, "Windows NT "},
      {2, 5, 0, "Windows 2000 "},
      {2, 5, 1, "Windows XP "},
      {2, 5, 2, "Windows 2003 "},
      {2, 5, 3, "???? "},
      {2, 6, 0, "Windows Vista "},
      {2, 6, 1, "Windows 7 "},
      {2, 6, 2, "Windows 8 "},
      {2, 6, 3, "Windows 8.1 "},
      {2, 6, 4, "???? "},
      {2, 10, 0, "Windows NT basierend ???"},
      {2, 7, 0, "Windows NT basierend ???"},
      {2, 2, 0, "Windows NT basierend ???"},
      {3, 10, 0, ""},
      {0xFFFFFFFFu, 6, 1, ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "platform " << c.Platform << " " << c.Major << "." << c.Minor);
    EXPECT_EQ(U8(WindowsVersionBaseName(Record(c.Platform, c.Major, c.Minor))), c.Expected);
  }
}

// For platform 1 the service pack text directly follows the name, as in "Windows 98 A". For
// platform 2 the base name leaves it out.
TEST(WindowsVersionBaseName, ServicePackTextFollowsOnlyTheWindows95Family) {
  EXPECT_EQ(U8(WindowsVersionBaseName(Record(1, 4, 10, 0, 0, u"A"))), "Windows 98 A");
  EXPECT_EQ(U8(WindowsVersionBaseName(Record(2, 6, 1, 0, 0, u"Service Pack 1"))), "Windows 7 ");
}

struct EditionCase {
  uint16_t Mask;
  const char* Edition;
  uint16_t Remaining;
};

// Mask 0x0024 holds the bits of two editions: the later match, "Backoffice ", wins, yet both bits
// are cleared and 0 remains. With 0xFFFF the seven known bits, together 0x0735, are cleared and
// 0xF8CA remains.
TEST(WindowsEditionText, LaterMatchesReplaceEarlierOnesAndClearTheirBits) {
  const EditionCase cases[] = {
      {0x0000, "", 0},
      {0x0001, " Small Business Server ", 0},
      {0x0020, " Small Business Server ", 0},
      {0x0021, " Small Business Server ", 0},
      {0x0004, "Backoffice ", 0},
      {0x0400, "Web Edition ", 0},
      {0x0200, "Home ", 0},
      {0x0010, "Terminal Server ", 0},
      {0x0100, "Professional ", 0},
      {0x0300, "Professional ", 0},  // home, then single-user terminal server
      {0x0024, "Backoffice ", 0},
      {0x0102, "Professional ", 0x0002},
      {0x8000, "", 0x8000},
      {0xFFFF, "Professional ", static_cast<uint16_t>(0xFFFF & ~0x0735)},
  };
  for (const EditionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.Mask);
    // Starts with a value that no row expects, so a call that left it unwritten would fail even
    // where 0 is expected.
    uint16_t remaining = 0xABCD;
    EXPECT_EQ(U8(WindowsEditionText(c.Mask, remaining)), c.Edition);
    EXPECT_EQ(remaining, c.Remaining);
  }
}

struct FullNameCase {
  WindowsVersionRecord Version;
  const char* Expected;
};

TEST(WindowsVersionName, CombinesNameEditionAndServicePack) {
  // The replacement by "Windows PE " depends on the minor version, not on the platform: 4.10 on
  // platform 1 and 3.10 on platform 0 get it too, while 4.0 and 3.0 keep their names. A service
  // pack held in the base name is lost with it.
  const FullNameCase cases[] = {
      // Major 10 with the single-user bit: no blank between name and edition.
      {Record(2, 10, 0, 0x0100, 1), "Windows NT basierend ???Professional "},
      // No edition word and a minor version above 0: the name is replaced.
      {Record(2, 6, 1, 0, 1), "Windows PE "},
      {Record(2, 6, 1, 0, 1, u"Service Pack 1"), "Windows PE Service Pack 1"},
      // Minor 0 without edition keeps its name.
      {Record(2, 6, 0, 0, 1, u"Service Pack 2"), "Windows Vista Service Pack 2"},
      {Record(2, 6, 1, 0x0100, 1, u"Service Pack 1"), "Windows 7 Professional Service Pack 1"},
      {Record(2, 5, 1, 0x0200, 1, u"Service Pack 3"), "Windows XP Home Service Pack 3"},
      {Record(2, 5, 2, 0x0400, 3), "Windows 2003 Web Edition "},
      {Record(2, 5, 0, 0x0021, 2), "Windows 2000  Small Business Server "},
      // Bits no table entry explains.
      {Record(2, 6, 1, 0x0102, 1), "Windows 7  ?? 2"},
      {Record(2, 6, 3, 0x4000, 1, u"SP"), "Windows 8.1  ?? 16384SP"},
      // Product type 0: edition and service pack are not appended, but the
      // PE replacement still happens.
      {Record(2, 6, 1, 0x0100, 0, u"Service Pack 1"), "Windows 7 "},
      {Record(2, 6, 1, 0, 0), "Windows PE "},
      // Windows 95 family: service pack in the name already.
      {Record(1, 4, 10, 0, 0, u"A"), "Windows PE "},
      {Record(1, 4, 0, 0, 0, u"B"), "Windows 95 B"},
      {Record(0, 3, 10, 0, 0), "Windows PE "},
      {Record(0, 3, 0, 0, 0), "Windows 3.0"},
      {Record(5, 6, 0, 0, 1, u"x"), "x"},
  };
  for (const FullNameCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    EXPECT_EQ(U8(WindowsVersionName(c.Version)), c.Expected);
  }
}

TEST(WindowsBuildTextOf, UsesTheLowSixteenBitsOfTheBuild) {
  WindowsVersionRecord r = Record(2, 6, 1);
  r.BuildNumber = 7601;
  EXPECT_EQ(U8(WindowsBuildTextOf(r)), "Build 6.1.7601");
  // The Windows 95 family keeps version numbers in the high word.
  r = Record(1, 4, 10);
  // The high word 0x040A stands for 4.10 and is dropped; the low word 0x08AE is 2222.
  r.BuildNumber = 0x040A08AE;
  EXPECT_EQ(U8(WindowsBuildTextOf(r)), "Build 4.10.2222");
}

// The build text is handed in ready-made and shown in brackets only when its flag is set. The last
// argument chooses between 64 and 32 bits and has no effect when the flag before it is false.
TEST(ComposeWindowsVersionsStr, AddsBuildAndBitnessInOrder) {
  WindowsVersionRecord win7 = Record(2, 6, 1, 0x0100, 1, u"Service Pack 1");
  win7.BuildNumber = 7601;
  const Text build = WindowsBuildTextOf(win7);
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(&win7, 0, true, build, true, true)),
            "Windows 7 Professional Service Pack 1 (Build 6.1.7601) (64-Bit)");
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(&win7, 0, true, build, true, false)),
            "Windows 7 Professional Service Pack 1 (Build 6.1.7601) (32-Bit)");
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(&win7, 0, false, build, true, true)),
            "Windows 7 Professional Service Pack 1 (64-Bit)");
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(&win7, 0, true, build, false, true)),
            "Windows 7 Professional Service Pack 1 (Build 6.1.7601)");
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(&win7, 0, false, build, false, true)),
            "Windows 7 Professional Service Pack 1");
}

// A null record stands for a failed query, and the second argument is then the error code. It is
// printed unsigned, so 0xFFFFFFFF reads 4294967295 and not -1. Build and bitness are still
// appended when asked for, and an empty build text leaves "()".
TEST(ComposeWindowsVersionsStr, FailedQueryNamesTheErrorCode) {
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(nullptr, 87, false, u"", false, false)),
            " Fehler in der Ermittlung der Windowsversion [87]");
  EXPECT_EQ(U8(ComposeWindowsVersionsStr(nullptr, 0xFFFFFFFFu, true, u"", true, false)),
            " Fehler in der Ermittlung der Windowsversion [4294967295] () (32-Bit)");
}

}  // namespace
