/*
 * Reads the FileVersion text out of a file's version resource, by default that of the running
 * program, and can append the bitness of this build. The program's own path comes from the system
 * and goes through the same lookup as any other file. A lookup that fails at any step gives empty
 * text instead of an error, and the suffix is added regardless.
 */
#include "system/FileVersionsInfo.h"
#include "text/Text.win.h"

#include <windows.h>

#include <vector>

Text ProgramBitnessSuffix() {
  // Pointer size is fixed when the program is built, so a 32-bit build on 64-bit Windows still
  // says 32.
  return sizeof(void*) == 8 ? Text(u" (64-Bit)") : Text(u" (32-Bit)");
}

Text ProgramFileName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return Text();
    // A result that fills the whole buffer means the path was cut off, so only a shorter one is
    // accepted. The buffer doubles from 260 to 520 and so on up to 33280, the first size past
    // 32768, after which the search gives up with empty text.
    if (length < buffer.size()) return FromW(buffer.data(), length);
    if (buffer.size() >= 32768) return Text();
    buffer.resize(buffer.size() * 2);
  }
}

Text GetFileVersionTextOf(const Text& FileName, const Text& Language, bool WithSuffix) {
  Text result;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(W(FileName), &ignored);
  if (size != 0) {
    std::vector<unsigned char> info(size, 0);
    if (GetFileVersionInfoW(W(FileName), 0, size, info.data())) {
      // Language supplies the first half of the table name: "0407" leads to
      // \StringFileInfo\040704E4\FileVersion.
      const Text entry = u"\\StringFileInfo\\" + Language + u"04E4\\FileVersion";
      void* value = nullptr;
      UINT length = 0;
      if (VerQueryValueW(info.data(), W(entry), &value, &length) && value != nullptr && length > 0) {
        // length counts characters including the terminating NUL; stop at
        // the first NUL in any case and never read past the buffer.
        const auto* chars = static_cast<const char16_t*>(value);
        const auto* end = reinterpret_cast<const char16_t*>(info.data() + info.size());
        size_t count = 0;
        while (count < length && chars + count < end && chars[count] != 0) ++count;
        // value points into info, so the text has to be copied before that buffer goes out of
        // scope.
        result.assign(chars, count);
      }
    }
  }
  if (WithSuffix) result += ProgramBitnessSuffix();
  return result;
}

Text GetFileVersionText(const Text& Language, bool WithSuffix) {
  return GetFileVersionTextOf(ProgramFileName(), Language, WithSuffix);
}
