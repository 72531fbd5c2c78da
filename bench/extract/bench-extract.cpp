// Extracts a whole add-on data file with the program's archive layer, the
// way the installation does: the entries go to a pool of extraction workers,
// and this thread makes the folders before and puts the finished files in
// place after, in entry order. A file whose name is free (in a folder made
// here and not used yet, or not there at all) is written in place; any other
// goes to a temporary file beside its target first.
//
//   bench-extract [--workers N] PASSWORD_FILE ARCHIVE DESTINATION
//
// Without --workers, as many as the installation would take (ExtractionWorkerCount).
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <unordered_set>

#include "system/DebugLog.h"
#include "system/FilePaths.h"
#include "system/FolderWalk.h"
#include "text/PathText.h"
#include "archive/ZipArchive.h"
#include "archive/ZipExtractPool.h"

namespace {
void Quiet(int32_t, int32_t, const Text&) {}

int Fail(const Text& Message) {
  std::fprintf(stderr, "%s\n", TextToUtf8(Message).c_str());
  return 1;
}
}  // namespace

int main(int argc, char** argv) {
  unsigned workers = 0;
  if (argc == 6 && std::string(argv[1]) == "--workers") {
    workers = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
    argv += 2;
    argc -= 2;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-extract [--workers N] PASSWORD_FILE ARCHIVE DESTINATION\n");
    return 2;
  }
  std::string password;
  std::ifstream(argv[1], std::ios::binary) >> password;
  DebugLog = Quiet;

  ZipArchive archive;
  ZipResult opened = archive.Open(TextFromUtf8(argv[2]));
  if (!opened) return Fail(opened.Message);
  archive.SetPassword(TextFromUtf8(password));
  Text destination = TextFromUtf8(argv[3]);
  if (destination.empty() || destination.back() != u'/') destination += u'/';

  ZipExtractPool pool(archive, ExtractionWorkerCount(archive, workers));
  const size_t ahead = 32 * pool.Workers();
  std::unordered_set<Text> folders;  // made or found already
  std::unordered_set<Text> made;     // made here: nothing of anyone else's in them
  std::unordered_set<Text> used;     // file names given to the workers
  const size_t count = archive.Count();
  size_t next = 0;
  for (size_t placed = 0; placed < count; ++placed) {
    // Hand entries over ahead of placing, each once its folder is there.
    for (; next < count && pool.Outstanding() < ahead; ++next) {
      const ZipEntry& entry = archive.Entry(next);
      if (!JudgeEntryName(entry.Name, destination).Ok()) break;  // refused when its turn comes
      const size_t cut = entry.Name.find_last_of(u'/');
      const Text folder = destination + (cut == Text::npos ? Text() : entry.Name.substr(0, cut + 1));
      if (folders.insert(folder).second) {
        uint32_t error = 0;
        const auto remember = [&made](const Text& Made) { made.insert(WithoutSeparator(Made, kSystemPathSyntax)); };
        if (!MakeFolderChain(folder, error, remember)) folders.erase(folder);
      }
      if (entry.IsFolder) continue;
      const Text target = destination + entry.Name;
      const bool fresh = used.insert(target).second;
      const bool inMadeFolder = made.count(WithoutSeparator(folder, kSystemPathSyntax)) != 0;
      pool.Submit(next, target, fresh && (inMadeFolder || !FileExists(target)));
    }
    const ZipEntry& entry = archive.Entry(placed);
    if (entry.IsFolder || placed == next) {
      // A folder entry, or one refused above: the archive layer does it alone.
      const size_t cut = entry.Name.find_last_of(u'/');
      const Text base = destination + (cut == Text::npos ? Text() : entry.Name.substr(0, cut + 1));
      ZipExtractOptions options;
      options.CreateFolders = true;
      const ZipResult result = archive.Extract(placed, base, options);
      if (!result) return Fail(result.Message);
      if (placed == next) ++next;
      continue;
    }
    ZipStagedEntry staged = pool.TakeNext();
    const ZipResult result = staged.Place();
    if (!result) return Fail(result.Message);
  }
  std::printf("%zu entries, %llu bytes, %u workers\n", count, static_cast<unsigned long long>(archive.TotalSize()),
              pool.Workers());
  return 0;
}
