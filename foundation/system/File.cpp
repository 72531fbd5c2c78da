/*
 * Builds on File's own calls: one read repeated until the full count has arrived, and one flush of
 * a file named by path.
 */
#include "system/File.h"
#include "system/DiskSteps.h"

bool File::ReadExactlyAt(uint64_t Offset, void* Buffer, size_t Count) {
  auto* out = static_cast<uint8_t*>(Buffer);
  while (Count > 0) {
    size_t got = 0;
    if (!ReadAt(Offset, out, Count, got)) return false;
    if (got == 0) return Fail(0);  // the file ends before
    out += got;
    Offset += got;
    Count -= got;
  }
  return true;
}

bool FlushFileAt(const Text& Path) {
  File file;
  if (!file.CreateForWriting(Path, FileCreation::AppendExisting, FileShare::All)) return false;
  // Noted after the open but before the flush, so a flush that fails is noted too.
  NoteDiskStep(DiskStep::Flush, Path);
  return file.Flush();
}
