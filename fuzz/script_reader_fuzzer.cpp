// Feeds arbitrary bytes to the uninstall script reader: every input must
// decode and split without a crash, every line must parse, and what the
// reader produced must come back unchanged through the writer.
#include <cstdint>
#include <string_view>
#include <vector>

#include "record/UninstallScript.h"

namespace {

bool HasLoneSurrogate(const Text& line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < line.size() && line[i + 1] >= 0xDC00 && line[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (uint32_t codePage : {1252u, kCodePageUtf8}) {
    const std::vector<Text> lines = DecodeScript(bytes, codePage);
    bool writable = true;
    for (const Text& line : lines) {
      if (line.find_first_of(u"\r\n") != Text::npos) __builtin_trap();
      const ScriptRecord record = ParseRecord(line);
      if (record.Kind == RecordKind::None && (!record.Field1.empty() || !record.Field2.empty())) __builtin_trap();
      if (record.Field1.size() + record.Field2.size() > line.size()) __builtin_trap();
      if (HasLoneSurrogate(line)) writable = false;  // UTF-8 has no form for it
    }
    if (writable && DecodeScript(EncodeScript(lines, codePage), codePage) != lines) __builtin_trap();
  }
  return 0;
}
