// Feeds arbitrary bytes to the language block reader, both from memory and
// through a real file, and checks that both ways agree. Any over-read shows
// up under AddressSanitizer.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "system/DebugLog.h"
#include "language/Language.h"

namespace {

void Quiet(int32_t, int32_t, const Text&) {}

// The file copy of each input lives in memory-backed storage where there is
// one: a disk-backed temp folder can cost milliseconds per write.
const std::string& ScratchFile() {
  static const std::string path = [] {
    struct stat st;
    const std::string dir = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : "/tmp";
    return dir + "/langblock-fuzz-" + std::to_string(getpid()) + ".bin";
  }();
  return path;
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DebugLog = Quiet;
  // Exactly the input, in its own allocation, so that a read past its end is caught.
  std::vector<uint8_t> exact(data, data + size);
  const bool unscramble = size == 0 || (data[0] & 1) == 0;
  const bool sort = size > 1 && (data[1] & 1) != 0;

  TextLines fromMemory = {u"0001=vorher"};
  const bool parsed = ParseLanguageBlock(exact.data(), exact.size(), fromMemory, unscramble, sort);
  if (!parsed && fromMemory != TextLines{u"0001=vorher"}) __builtin_trap();

  FILE* f = std::fopen(ScratchFile().c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    TextLines fromFile = {u"0001=vorher"};
    const bool loaded = LoadLanguageBlock(TextFromUtf8(ScratchFile()), fromFile, unscramble, sort);
    std::remove(ScratchFile().c_str());
    if (loaded != parsed || fromFile != fromMemory) __builtin_trap();
  }

  if (parsed) {
    TextTable = fromMemory;
    for (int32_t n : {0, 1, 26, 101, 905, 12345}) {
      (void)GetLangText(n, u"x\\\\y");
      (void)GetLangHint(n, u"");
    }
    // What was read builds again into a block that reads back the same
    // (no line can hold a line break or NUL of its own).
    TextLines again;
    const std::vector<uint8_t> rebuilt = BuildLanguageBlock(fromMemory);
    if (!ParseLanguageBlock(rebuilt.data(), rebuilt.size(), again, true, false)) __builtin_trap();
    // Empty last lines may shrink in the rebuild (a final line break adds no line).
    TextLines expected = fromMemory;
    while (!expected.empty() && expected.back().empty()) expected.pop_back();
    while (!again.empty() && again.back().empty()) again.pop_back();
    if (again != expected) __builtin_trap();
  }
  return 0;
}
