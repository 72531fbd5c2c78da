/*
 * Reads whole files into memory, finds where a trailing language block starts, and writes new
 * content through a temporary file that is renamed over the target. Callers load a file with
 * ReadAll, let ProgramSize say how many leading bytes are program, change the bytes in memory and
 * hand them to ReplaceFileSafely. Failures leave as ToolError, with the path in front of the
 * message.
 */
#include "LangBlockFile.h"

#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

#include "language/Language.h"

namespace fs = std::filesystem;

namespace langblock {

std::string PathForMessage(const fs::path& path) {
  // u8string yields char8_t units, which std::string does not accept directly, so the bytes are
  // copied one by one.
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

Bytes ReadAll(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw ToolError{PathForMessage(path) + ": file not found"};
  if (fs::is_directory(path, ec)) throw ToolError{PathForMessage(path) + ": is a folder, not a file"};
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError{PathForMessage(path) + ": cannot be opened for reading"};
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ToolError{PathForMessage(path) + ": read error"};
  return data;
}

namespace {

void RenameOver(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw ToolError{PathForMessage(to) + ": cannot be replaced (is the program running or read-only?), Windows error " +
                    std::to_string(GetLastError())};
#else
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw ToolError{PathForMessage(to) + ": cannot be replaced: " + ec.message()};
#endif
}

}  // namespace

void ReplaceFileSafely(const fs::path& target, const Bytes& content) {
  fs::path temp = target;
  temp += ".langblock-" + std::to_string(std::random_device{}() % 1000000) + ".tmp";
  try {
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      if (!out) throw ToolError{PathForMessage(temp) + ": cannot create the temporary file"};
      out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
      out.flush();
      if (!out) throw ToolError{PathForMessage(temp) + ": write error (disk full?)"};
      // Closing can still fail on buffered data, so the stream is tested once more before the
      // rename. The inner scope also ends the stream's hold on the file, which Windows needs for
      // renaming it.
      out.close();
      if (!out) throw ToolError{PathForMessage(temp) + ": write error (disk full?)"};
    }
    std::error_code ec;
    if (fs::exists(target, ec)) {
      const fs::perms perms = fs::status(target, ec).permissions();
      // Copied before the rename, because the target takes over the temporary file's permissions.
      // An error here does not stop the replacement.
      if (!ec) fs::permissions(temp, perms, ec);
    }
    RenameOver(temp, target);
  } catch (...) {
    std::error_code ec;
    fs::remove(temp, ec);
    throw;
  }
}

size_t ProgramSize(const Bytes& data, bool& hadBlock) {
  hadBlock = false;
  // Keeps the pointer below from landing before the start of the data.
  if (data.size() < LanguageBlockTrailerSize) return data.size();
  uint32_t length = 0;
  if (!IsStrictLanguageBlockTrailer(data.data() + data.size() - LanguageBlockTrailerSize, data.size(), length))
    return data.size();
  hadBlock = true;
  // The length counts the whole block, trailer included: 1000 bytes with a length of 200 leave
  // 800.
  return data.size() - length;
}

}  // namespace langblock
