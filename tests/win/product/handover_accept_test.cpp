// The temporary copy's check of the installed uninstaller that hands over to
// it: the process handed down must be the one that started the copy, not
// merely a process of the program that the uninstall entry names.
#include <windows.h>
#include <gtest/gtest.h>

#include "TemporaryCopy.h"
#include "support/Identity.h"
#include "support/Registry32.h"
#include "text/Text.win.h"

using namespace testsupport;

namespace {

TEST(InstalledOriginalAccept, AProcessOfTheRegisteredUninstallerThatDidNotStartTheCopyIsRefused) {
  const Text entry = expected::UninstallKey.substr(1, expected::UninstallKey.size() - 2);
  ASSERT_FALSE(KeyExists(entry)) << "no add-on installed here";
  // This test program stands for the registered uninstaller.
  wchar_t self[MAX_PATH] = {};
  const Text program = FromW(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
  SetValue(entry, u"UninstallString", u"\"" + program + u"\"");

  // Handles as the installed uninstaller hands them down, but of this very
  // process, which is no parent of itself.
  HANDLE process = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process,
                              SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0));
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  const Text handOver = UIntToText(reinterpret_cast<uintptr_t>(process)) + u"," +
                        UIntToText(reinterpret_cast<uintptr_t>(writer));
  uninstall::InstalledOriginal original;
  Text error;
  const bool accepted = original.Accept(handOver, error);
  RemoveKeyTree(entry);
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(original.Active());
  EXPECT_NE(error.find(u"/TEMPCOPY"), Text::npos) << TextToUtf8(error);
  // Refused handles stay the caller's.
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(process, &flags));
  EXPECT_TRUE(GetHandleInformation(writer, &flags));
  CloseHandle(process);
  CloseHandle(reader);
  CloseHandle(writer);
}

}  // namespace
