// Feeds arbitrary bytes to the texts-file reader of the langblock tool; what
// it accepts must travel through a block unchanged.
#include <cstdint>
#include <vector>

#include "language/Language.h"
#include "language/LanguageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  const Text source = DecodeSourceText(bytes);
  TextLines lines;
  LanguageSourceError error;
  if (!ParseLanguageSource(source, lines, error)) {
    if (error.Line == 0 || error.Message.empty() || !lines.empty()) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> block = BuildLanguageBlock(lines);
  TextLines back;
  if (!ParseLanguageBlock(block.data(), block.size(), back, true, false)) __builtin_trap();
  if (back != lines) __builtin_trap();
  return 0;
}
