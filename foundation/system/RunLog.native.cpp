#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/RunLog.h"

bool WriteLogFileBytes(const Text& Path, const std::string& Bytes, bool Truncate, Text& Reason) {
  // Appending needs the file that Open created.
  const std::string path = TextToUtf8(Path);
  std::FILE* file = std::fopen(path.c_str(), Truncate ? "wb" : "r+b");
  if (!file) {
    Reason = TextFromUtf8(std::strerror(errno));
    return false;
  }
  bool ok = std::fseek(file, 0, SEEK_END) == 0 && std::fwrite(Bytes.data(), 1, Bytes.size(), file) == Bytes.size();
  if (std::fclose(file) != 0) ok = false;
  if (!ok) Reason = TextFromUtf8(std::strerror(errno));
  return ok;
}
