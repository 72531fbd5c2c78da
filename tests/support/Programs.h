// Where the end-to-end tests find the programs they run. The tools (the
// packer, the language-block tool, the screenshots' folder) always come from
// this build; the programs under test, setup.exe and uninstall.exe, come from
// the build named by ADDON_PROGRAMS_DIR when it is set (a Unix path of a
// build tree, such as the 32-bit release build) and from this build else.
#pragma once

#include <string>

namespace testsupport {

// A Unix path as Wine sees it, through drive Z:.
std::wstring DosPath(const std::string& Unix);

// A path inside this build's tree, for example L"tools\\pack-addon\\pack-addon.exe".
std::wstring BuildPath(const std::wstring& Relative);

// The program under test: Name is "setup" or "uninstall"; the result is
// the Windows path of NAME\NAME.exe in the build under test.
std::wstring ProgramUnderTest(const std::wstring& Name);

// The program Name of the test identity Identity (tests/e2e/Identities.cmake,
// such as L"tramox"), from the same build as ProgramUnderTest's.
std::wstring IdentityProgramUnderTest(const std::wstring& Identity, const std::wstring& Name);

// True when the programs under test are 32-bit Windows programs.
bool ProgramsAre32Bit();

// How long to wait for work of the programs under test that takes Ms with
// the 64-bit build: four times that for the 32-bit programs, whose code runs
// emulated on these machines.
unsigned long Patience(unsigned long Ms);

// Ends every process whose program file is named FileName (such as
// L"uninstall.exe": the installed uninstaller and its temporary copy, which
// keeps the name), as a power cut or the task manager would, and waits for
// each to be gone; returns how many were ended.
int KillProgramsNamed(const std::wstring& FileName);

}  // namespace testsupport
