/*
 * Checks how a mask of privilege bits becomes enabled privileges in the process token, and how
 * failures come back as bits and log lines. Some tests run against the real token and read its
 * state back. The PrivilegeSeam tests swap the function pointer AdjustTokenPrivilegesCall for
 * RecordingAdjust, which appends each request to gRequested and turns down those in gRefused. Both
 * lists are globals because the replacement has no context argument, so the fixture clears them
 * before each test.
 */
#include "system/Privileges.h"
#include "system/Privileges.win.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "system/SystemErrors.h"
#include "support/DebugRecorder.h"
#include "support/Files.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

// LUIDs are assigned by the running system, so names are resolved at run time instead of being
// compared with constants.
LUID LuidOf(const wchar_t* Name) {
  LUID luid{};
  LookupPrivilegeValueW(nullptr, Name, &luid);
  return luid;
}

// Whether the process token has the privilege enabled right now.
bool PrivilegeEnabled(const wchar_t* Name) {
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
  DWORD size = 0;
  // Called without a buffer just to learn the size: TOKEN_PRIVILEGES ends in an array whose length
  // depends on the token.
  GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), size, &size)) return false;
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  const LUID wanted = LuidOf(Name);
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID& luid = privileges->Privileges[i].Luid;
    if (luid.LowPart == wanted.LowPart && luid.HighPart == wanted.HighPart) {
      // A token can hold a privilege that is switched off, so finding the LUID is not enough.
      // Other attribute bits may be set too, hence the mask.
      return (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
  }
  return false;
}

// Forwards to the real call and notes which privileges were asked for; the
// privileges in gRefused fail with ERROR_ACCESS_DENIED instead.
std::vector<LUID> gRequested;
std::vector<LUID> gRefused;

bool SameLuid(const LUID& a, const LUID& b) { return a.LowPart == b.LowPart && a.HighPart == b.HighPart; }

BOOL WINAPI RecordingAdjust(HANDLE Token, BOOL DisableAll, PTOKEN_PRIVILEGES New, DWORD Length,
                            PTOKEN_PRIVILEGES Previous, PDWORD ReturnLength) {
  // Looks at the first entry only, so this relies on one privilege per call.
  gRequested.push_back(New->Privileges[0].Luid);
  for (const LUID& refused : gRefused) {
    if (SameLuid(refused, New->Privileges[0].Luid)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Nothing may run after the real call: it can return TRUE and still report
  // ERROR_NOT_ALL_ASSIGNED through GetLastError.
  return AdjustTokenPrivileges(Token, DisableAll, New, Length, Previous, ReturnLength);
}

class PrivilegeSeam : public testing::Test {
 protected:
  void SetUp() override {
    gRequested.clear();
    gRefused.clear();
    AdjustTokenPrivilegesCall = &RecordingAdjust;
  }
  // The pointer outlives the fixture, so later tests would otherwise keep recording.
  void TearDown() override { AdjustTokenPrivilegesCall = &AdjustTokenPrivileges; }
};

TEST(PrivilegeName, BitsZeroToFive) {
  const char* names[] = {"SeBackupPrivilege",        "SeRestorePrivilege",       "SeSecurityPrivilege",
                         "SeTakeOwnershipPrivilege", "SeSystemProfilePrivilege", "SeManageVolumePrivilege"};
  for (int bit = 0; bit < 6; ++bit) EXPECT_EQ(U8(PrivilegeName(bit)), names[bit]);
  EXPECT_EQ(PrivilegeName(6), u"");
  EXPECT_EQ(PrivilegeName(-1), u"");
}

TEST(EnablePrivileges, StartupSetIsEnabledInTheToken) {
  // The result is the mask of bits that failed; 0 means none did.
  EXPECT_EQ(EnablePrivileges(StartupPrivileges), 0u);
  for (const wchar_t* name : {L"SeBackupPrivilege", L"SeRestorePrivilege", L"SeSecurityPrivilege",
                              L"SeTakeOwnershipPrivilege", L"SeSystemProfilePrivilege"}) {
    EXPECT_TRUE(PrivilegeEnabled(name)) << TextToUtf8(FromW(name));
  }
}

TEST_F(PrivilegeSeam, RequestsEachSetBitInOrderAndIgnoresHigherBits) {
  // 64 is bit 6, the first one past the six known privileges. Unknown bits cause no request and
  // are not reported as failures.
  EXPECT_EQ(EnablePrivileges(64 | 128 | 0x80000000u), 0u);
  EXPECT_TRUE(gRequested.empty());

  // 0x3F is 63, bits 0 to 5, so six requests are expected although seven bits are set.
  EXPECT_EQ(EnablePrivileges(0x3F | 64), 0u);
  const wchar_t* order[] = {L"SeBackupPrivilege",        L"SeRestorePrivilege",       L"SeSecurityPrivilege",
                            L"SeTakeOwnershipPrivilege", L"SeSystemProfilePrivilege", L"SeManageVolumePrivilege"};
  ASSERT_EQ(gRequested.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(SameLuid(gRequested[i], LuidOf(order[i]))) << i;

  gRequested.clear();
  EXPECT_EQ(EnablePrivileges(PrivilegeRestore | PrivilegeSystemProfile), 0u);
  ASSERT_EQ(gRequested.size(), 2u);
  EXPECT_TRUE(SameLuid(gRequested[0], LuidOf(L"SeRestorePrivilege")));
  EXPECT_TRUE(SameLuid(gRequested[1], LuidOf(L"SeSystemProfilePrivilege")));
}

TEST_F(PrivilegeSeam, FailedAdjustmentSetsItsBitAndLogs) {
  gRefused = {LuidOf(L"SeRestorePrivilege"), LuidOf(L"SeSystemProfilePrivilege")};
  DebugRecorder log;
  EXPECT_EQ(EnablePrivileges(StartupPrivileges), PrivilegeRestore | PrivilegeSystemProfile);
  EXPECT_EQ(gRequested.size(), 5u);  // a failure does not stop the others
  // Two lines for five requests: the three that succeed log nothing.
  ASSERT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(log.Lines()[0].Level, 3);
  EXPECT_EQ(log.Lines()[0].Message,
            u"SetPrivilege AdjustTokenPrivileges [name=SeRestorePrivilege, Error=" + ErrorCodeText(5, true) + u"]");
  EXPECT_EQ(log.Lines()[1].Message, u"SetPrivilege AdjustTokenPrivileges [name=SeSystemProfilePrivilege, Error=" +
                                        ErrorCodeText(5, true) + u"]");
  // gRefused still applies, so the call for a single name meets the same refusal.
  EXPECT_FALSE(SetPrivilege(u"SeRestorePrivilege"));
  EXPECT_TRUE(SetPrivilege(u"SeBackupPrivilege"));
}

TEST(SetPrivilege, UnknownNameFailsAtTheLookup) {
  DebugRecorder log;
  // Clears any leftover code, so that the 1313 below comes from this call.
  SetLastError(0);
  EXPECT_FALSE(SetPrivilege(u"SeNoSuchPrivilege"));
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0].Level, 3);
  const Text prefix = u"SetPrivilege LookupPrivilegeValue [name=SeNoSuchPrivilege, Error=";
  EXPECT_EQ(log.Lines()[0].Message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(log.Lines()[0].Message.back(), u']');
  // The error is named with its code (ERROR_NO_SUCH_PRIVILEGE).
  EXPECT_NE(log.Lines()[0].Message.find(u"Error=1313, "), Text::npos);
}

}  // namespace
