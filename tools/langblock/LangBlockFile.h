// File work of the langblock tool: finding, writing and cutting off the
// language block at the end of a program file without ever leaving a
// half-written program behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace langblock {

using Bytes = std::vector<uint8_t>;

// Thrown with a message for the user.
struct ToolError {
  std::string message;
};

Bytes ReadAll(const std::filesystem::path& path);

// Writes a temporary file beside Target, then renames it over Target. On any
// failure the temporary file is removed and Target is left as it was. The
// new file keeps the permissions of the old one when there was one.
void ReplaceFileSafely(const std::filesystem::path& target, const Bytes& content);

// Size of the program part of Data: all of it, or the bytes before a block
// whose trailer this tool writes (signature, format and a fitting length).
size_t ProgramSize(const Bytes& data, bool& hadBlock);

std::string PathForMessage(const std::filesystem::path& path);

}  // namespace langblock
