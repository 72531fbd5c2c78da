// Extracts a whole add-on data file with the program's archive layer, the
// way the installation does: one archive object, opened once; each entry
// extracted on its own call into destination + its folder part.
//
//   bench-extract PASSWORD_FILE ARCHIVE DESTINATION
#include <cstdio>
#include <fstream>
#include <string>

#include "DebugLog.h"
#include "ZipArchive.h"

namespace {
void Quiet(int32_t, int32_t, const Text&) {}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-extract PASSWORD_FILE ARCHIVE DESTINATION\n");
    return 2;
  }
  std::string password;
  std::ifstream(argv[1], std::ios::binary) >> password;
  DebugLog = Quiet;

  ZipArchive archive;
  ZipResult opened = archive.Open(TextFromUtf8(argv[2]));
  if (!opened) {
    std::fprintf(stderr, "%s\n", TextToUtf8(opened.Message).c_str());
    return 1;
  }
  archive.SetPassword(TextFromUtf8(password));
  Text destination = TextFromUtf8(argv[3]);
  if (destination.empty() || destination.back() != u'/') destination += u'/';

  ZipExtractOptions options;
  options.CreateFolders = true;
  for (size_t i = 0; i < archive.Count(); ++i) {
    const Text& name = archive.Entry(i).Name;
    size_t cut = name.find_last_of(u'/');
    Text base = destination + (cut == Text::npos ? Text() : name.substr(0, cut + 1));
    ZipResult result = archive.Extract(i, base, options);
    if (!result) {
      std::fprintf(stderr, "%s\n", TextToUtf8(result.Message).c_str());
      return 1;
    }
  }
  std::printf("%zu entries, %llu bytes\n", archive.Count(), static_cast<unsigned long long>(archive.TotalSize()));
  return 0;
}
