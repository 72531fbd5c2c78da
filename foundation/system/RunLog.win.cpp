/*
 * Writes one block of bytes to a log file and reports a failure as code and message.
 */
#include <windows.h>

#include "system/File.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"

bool WriteLogFileBytes(const Text& Path, const std::string& Bytes, bool Truncate, Text& Reason) {
  // Others may read the log while the run writes it.
  File file;
  if (!file.CreateForWriting(Path, Truncate ? FileCreation::Replace : FileCreation::AppendExisting,
                             FileShare::Read)) {
    Reason = ErrorCodeText(file.Error(), true);
    return false;
  }
  if (!file.Write(Bytes.data(), Bytes.size()))
    Reason = ErrorCodeText(file.Error() != 0 ? file.Error() : ERROR_DISK_FULL, true);
  // The result rests on Reason alone, so the caller must pass it in empty.
  return Reason.empty();
}
