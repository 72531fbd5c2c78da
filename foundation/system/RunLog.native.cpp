/*
 * Writes one block of bytes to a log file, either replacing or extending it, and reports a failure
 * as the system's message.
 */
#include <cerrno>

#include "system/File.h"
#include "system/RunLog.h"
#include "system/SystemErrors.h"

bool WriteLogFileBytes(const Text& Path, const std::string& Bytes, bool Truncate, Text& Reason) {
  // Appending needs the file that Open created.
  File file;
  bool ok = file.CreateForWriting(Path, Truncate ? FileCreation::Replace : FileCreation::AppendExisting,
                                  FileShare::Read) &&
            file.Write(Bytes.data(), Bytes.size());
  // Close runs even after a failed write, and its own failure is enough to fail the call.
  if (!file.Close()) ok = false;
  if (!ok) Reason = SystemMessageText(file.Error() != 0 ? file.Error() : ENOSPC);
  return ok;
}
