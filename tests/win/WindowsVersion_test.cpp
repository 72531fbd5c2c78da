/*
 * Compares the composed version texts with values queried from the running system, so the tests do
 * not depend on one Windows release. The parts are checked first, then how the two flags join
 * them, and finally the debug line written on exit.
 */
#include "system/WindowsVersion.h"
#include "system/WindowsVersion.win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/DebugRecorder.h"
#include "support/Files.h"

using namespace testsupport;

namespace {

TEST(IsWow64, SixtyFourBitProgramIsNotWow64) {
  static_assert(sizeof(void*) == 8, "the Windows tests run as a 64-bit program");
  EXPECT_FALSE(IsWow64());
}

TEST(GetWindowsVersionsStr, DescribesTheRunningSystem) {
  WindowsVersionRecord version;
  ASSERT_TRUE(QueryWindowsVersion(version));
  ASSERT_EQ(version.PlatformId, 2u);

  const Text build = GetWindowsBuildText();
  // Only the low 16 bits of the build number are printed, so 7601 stays 7601 whatever the upper
  // half holds.
  EXPECT_EQ(build, u"Build " + UIntToText(version.MajorVersion) + u"." + UIntToText(version.MinorVersion) + u"." +
                       UIntToText(version.BuildNumber & 0xFFFF));

  // The recorder has to exist before the calls below, as it sees only lines logged during its
  // lifetime.
  DebugRecorder log;
  const Text full = GetWindowsVersionsStr(true, true);
  const Text plain = GetWindowsVersionsStr(false, false);
  EXPECT_EQ(full, plain + u" (" + build + u") (64-Bit)");
  // The first flag adds the build part and the second the bitness, in that order.
  EXPECT_EQ(GetWindowsVersionsStr(false, true), plain + u" (64-Bit)");
  EXPECT_TRUE(log.Contains(9, u"GetWindowsVersionsStr Exit : [Result=" + full + u"]"));

  EXPECT_EQ(plain, WindowsVersionName(version));
  // Wine's default answer: 6.1.7601, workstation, empty suite mask. Without
  // an edition word a minor version above 0 names the system "Windows PE ".
  if (version.MajorVersion == 6 && version.MinorVersion == 1 && version.BuildNumber == 7601 &&
      version.SuiteMask == 0 && version.ProductType == 1 && version.ServicePack == u"Service Pack 1") {
    EXPECT_EQ(U8(full), "Windows PE Service Pack 1 (Build 6.1.7601) (64-Bit)");
  }
}

}  // namespace
