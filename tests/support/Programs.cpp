#include "support/Programs.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>

namespace testsupport {

std::wstring DosPath(const std::string& Unix) {
  std::wstring path = L"Z:";
  for (char c : Unix) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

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
  static const bool emulated = ProgramsAre32Bit();
  return emulated ? 4 * Ms : Ms;
}

bool ProgramsAre32Bit() {
  DWORD kind = 0;
  return GetBinaryTypeW(ProgramUnderTest(L"setup").c_str(), &kind) && kind == SCS_32BIT_BINARY;
}

}  // namespace testsupport
