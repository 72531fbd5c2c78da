/*
 * Checks how system error codes become text: the bare number, the number with the system's
 * message, the calling thread's last error, and the exception built from a code. The expected
 * messages come from SystemMessageText, so the tests hold whatever language the system speaks.
 */
#include "system/SystemErrors.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "text/AppError.h"
#include "support/Files.h"

using namespace testsupport;

namespace {

TEST(ErrorCodeText, WithoutMessageIsTheUnsignedCode) {
  EXPECT_EQ(U8(ErrorCodeText(0, false)), "0");
  EXPECT_EQ(U8(ErrorCodeText(5, false)), "5");
  // The top bit is set here; printed as a signed number the code would come out negative.
  EXPECT_EQ(U8(ErrorCodeText(0x80070005u, false)), "2147942405");
  EXPECT_EQ(U8(ErrorCodeText(0xFFFFFFFFu, false)), "4294967295");
}

TEST(ErrorCodeText, WithMessageAppendsTheTrimmedSystemText) {
  for (const uint32_t code : {2u, 5u, 32u, 112u}) {
    SCOPED_TRACE(code);
    const Text text = ErrorCodeText(code, true);
    const Text prefix = UIntToText(code) + u", ";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    const Text message = text.substr(prefix.size());
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(message.find_first_of(u"\r\n"), Text::npos);
    EXPECT_NE(message.back(), u'.');
    EXPECT_NE(message.back(), u' ');
    EXPECT_EQ(message, SystemMessageText(code));
  }
  // Different codes, different texts.
  EXPECT_NE(SystemMessageText(2), SystemMessageText(5));
}

TEST(ErrorCodeText, UnknownCodeHasAnEmptyMessage) {
  // The separator stays even when the system knows no message, so the text ends in a comma and a
  // space.
  EXPECT_EQ(U8(ErrorCodeText(0x2FFFFFFFu, true)), "805306367, ");
}

TEST(LastErrorText, ReadsTheThreadsLastError) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(U8(LastErrorText(false)), "2");
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(LastErrorText(true), ErrorCodeText(5, true));
  // A real failing call.
  EXPECT_EQ(GetFileAttributesW(L"C:\\does\\not\\exist\\at\\all.txt"), INVALID_FILE_ATTRIBUTES);
  // The missing part is a folder, so the system reports 3 and not the 2 of a missing file. No
  // other system call may come between the failure and this read.
  EXPECT_EQ(U8(LastErrorText(false)), "3");
}

TEST(RaiseSystemError, CarriesCodeAndMessage) {
  try {
    RaiseSystemError(5);
    FAIL() << "no exception";
  } catch (const AppError& e) {
    EXPECT_EQ(e.Message(), u"Systemfehler. Code: 5.\r\n" + SystemMessageText(5));
  }
}

}  // namespace
