// Reads an uninstall script and dispatches every line the way the replay
// does (decode, split, record kind and fields, progress), without touching
// the machine. Prints lines per second.
//   bench-replay-dispatch SCRIPT [ROUNDS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "text/Rounding.h"
#include "record/UninstallScript.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-replay-dispatch SCRIPT [ROUNDS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  double best = 1e30;
  size_t lines = 0, acted = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<Text> script = DecodeScript(bytes, AnsiCodePage());
    size_t count = 0;
    long long progressSum = 0;
    for (size_t i = 1; i < script.size(); ++i) {
      const ScriptRecord record = ParseRecord(script[i]);
      progressSum += ProgressPercent(i, script.size());
      if (record.Kind != RecordKind::None) ++count;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (seconds < best) best = seconds;
    lines = script.size();
    acted = count + (progressSum < 0);  // keeps the loop from being optimised away
  }
  std::printf("dispatch: %zu lines (%zu records) in %.3f s = %.0f lines/s\n", lines, acted, best, lines / best);
  return 0;
}
