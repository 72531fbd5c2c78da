/*
 * Provokes a real system error and checks the texts made from its code. The message depends on the
 * system's language, so the test checks its form and then uses it to build the other expected
 * texts.
 */
#include "system/SystemErrors.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "system/File.h"
#include "text/AppError.h"

namespace {

// A real code of this system: that of a file that is not there.
uint32_t MissingFileCode() {
  File file;
  const auto path = std::filesystem::temp_directory_path() / "system-errors-test-fehlt" / "nichts.bin";
  // The folder is missing as well as the file, so the system may report a missing path instead of
  // a missing file; IsMissingFileError must accept the code either way.
  EXPECT_FALSE(file.OpenForReading(path.u16string(), FileShare::Read));
  EXPECT_TRUE(IsMissingFileError(file.Error()));
  return file.Error();
}

TEST(SystemMessageText, IsTheSystemsOwnTextTrimmedAndEveryOtherTextIsMadeFromIt) {
  const uint32_t code = MissingFileCode();
  const Text message = SystemMessageText(code);
  // This has to stop the test, because back() below is undefined on an empty text.
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_of(u"\r\n"), Text::npos);
  EXPECT_NE(message.back(), u'.');
  EXPECT_NE(message.back(), u' ');
  EXPECT_EQ(ErrorCodeText(code, true), UIntToText(code) + u", " + message);
  EXPECT_EQ(ErrorCodeText(code, false), UIntToText(code));
  try {
    RaiseSystemError(code);
    FAIL() << "no AppError";
  } catch (const AppError& e) {
    EXPECT_EQ(e.Message(), u"Systemfehler. Code: " + UIntToText(code) + u".\r\n" + message);
  }
}

}  // namespace
