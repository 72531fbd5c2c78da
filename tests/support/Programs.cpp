/*
 * Turns Unix build paths into the Windows paths of the programs under test, lengthens waiting
 * times when those programs are 32-bit, and ends running processes by file name.
 */
#include "support/Programs.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <fstream>

namespace testsupport {

std::wstring DosPath(const std::string& Unix) {
  std::wstring path = L"Z:";
  // "/tmp/a" becomes "Z:\tmp\a", Wine's drive for the Unix root. The unsigned step keeps bytes
  // from 0x80 up from being sign-extended.
  for (char c : Unix) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

// Stays in this build's folder even when ADDON_PROGRAMS_DIR is set.
std::wstring BuildPath(const std::wstring& Relative) { return DosPath(ADDON_BINARY_DIR) + L"\\" + Relative; }

namespace {

std::wstring BuildUnderTest() {
  const char* other = std::getenv("ADDON_PROGRAMS_DIR");
  return other && *other ? DosPath(other) : DosPath(ADDON_BINARY_DIR);
}

}  // namespace

std::wstring ProgramUnderTest(const std::wstring& Name) {
  return BuildUnderTest() + L"\\" + Name + L"\\" + Name + L".exe";
}

std::wstring IdentityProgramUnderTest(const std::wstring& Identity, const std::wstring& Name) {
  return BuildUnderTest() + L"\\identities\\" + Identity + L"\\" + Name + L"\\" + Name + L".exe";
}

unsigned long Patience(unsigned long Ms) {
  // Determined once, at the first call: with a 32-bit setup.exe 5000 ms become 20000, while an
  // unreadable one leaves times unscaled.
  static const bool emulated = ProgramsAre32Bit();
  return emulated ? 4 * Ms : Ms;
}

bool ProgramsAre32Bit() {
  DWORD kind = 0;
  return GetBinaryTypeW(ProgramUnderTest(L"setup").c_str(), &kind) && kind == SCS_32BIT_BINARY;
}

int KillProgramsNamed(const std::wstring& FileName) {
  int killed = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, FileName.c_str()) != 0) continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (!process) continue;
    if (TerminateProcess(process, 99)) ++killed;
    // TerminateProcess only starts the ending, so this waits up to ten seconds for it; the handle
    // needs SYNCHRONIZE for that.
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return killed;
}

}  // namespace testsupport
