// langblock: builds the language block that replaces the setup's texts,
// appends it to a program file, lists it and cuts it off again.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "text/Text.win.h"
#endif

#include "LangBlockFile.h"
#include "language/Language.h"
#include "language/LanguageSource.h"

namespace fs = std::filesystem;
using namespace langblock;

namespace {

const char kUsage[] =
    "usage: langblock COMMAND ARGUMENTS\n"
    "\n"
    "  langblock build TEXTS BLOCKFILE    write the block made from TEXTS to BLOCKFILE\n"
    "  langblock append TEXTS PROGRAM     append the block to PROGRAM (a block already\n"
    "                                     there is replaced)\n"
    "  langblock list FILE                print the lines of the block at the end of FILE,\n"
    "                                     read as the setup reads it\n"
    "  langblock strip PROGRAM            remove the block from PROGRAM\n"
    "  langblock --help                   this text\n"
    "\n"
    "TEXTS is a text file in UTF-8 or UTF-16 (byte-order mark optional) with one\n"
    "text per line: NUMBER=TEXT, or NUMBERh=TEXT for a hint. Blank lines and lines\n"
    "that begin with ';' or '#' are comments. In a TEXT, \\\\ is a line break and\n"
    "## #- #* #+ are the control markers. Keys are written as the lookups expect\n"
    "them (26 becomes 0026, 101h becomes 0101h).\n"
    "\n"
    "Program files are never changed in place: the new content goes to a temporary\n"
    "file beside the program, which then replaces it. Exit status 0 on success,\n"
    "1 on bad input or a file error, 2 on a wrong command line.\n";

// Writes by length and not through a format string, so percent signs in texts or paths come out
// unchanged.
void Print(FILE* to, const std::string& text) { std::fwrite(text.data(), 1, text.size(), to); }

TextLines ReadTexts(const fs::path& path) {
  const Text source = DecodeSourceText(ReadAll(path));
  TextLines lines;
  LanguageSourceError error;
  if (!ParseLanguageSource(source, lines, error)) {
    std::string where = PathForMessage(path);
    if (error.Line != 0) where += ":" + std::to_string(error.Line);
    throw ToolError{where + ": " + TextToUtf8(error.Message)};
  }
  return lines;
}

Text PathText(const fs::path& path) {
#ifdef _WIN32
  return FromW(path.c_str());
#else
  return TextFromUtf8(path.string());
#endif
}

// Returns 0 or 2 itself; bad input and file errors travel as exceptions, which main turns into 1.
// Each command also checks its argument count, so a known command with too few or too many
// arguments falls through to the usage text at the end.
int Run(const std::vector<fs::path>& args) {
  // Compares as paths, so the same test works for wide arguments on Windows and narrow ones
  // elsewhere. An empty argument list matches no command.
  auto is = [&](const char* word) { return !args.empty() && args[0] == fs::path(word); };
  if (is("--help") || is("-h") || is("help")) {
    Print(stdout, kUsage);
    return 0;
  }
  if (is("build") && args.size() == 3) {
    // Texts are parsed and the block is built before the output is touched, so bad texts leave an
    // existing block file as it was.
    const Bytes block = BuildLanguageBlock(ReadTexts(args[1]));
    ReplaceFileSafely(args[2], block);
    Print(stdout, "wrote a block of " + std::to_string(block.size()) + " bytes to " + PathForMessage(args[2]) + "\n");
    return 0;
  }
  if (is("append") && args.size() == 3) {
    const TextLines lines = ReadTexts(args[1]);  // bad texts stop us before the program is touched
    Bytes program = ReadAll(args[2]);
    bool hadBlock = false;
    // Cuts an old block off first, so that repeated appends do not pile up. A 1000-byte file
    // ending in a 200-byte block shrinks to 800, and a new 300-byte block makes it 1100. When
    // there is no block the size stays the same.
    program.resize(ProgramSize(program, hadBlock));
    const Bytes block = BuildLanguageBlock(lines);
    program.insert(program.end(), block.begin(), block.end());
    ReplaceFileSafely(args[2], program);
    // hadBlock still tells what the file held before the cut, which picks the wording.
    Print(stdout, std::string(hadBlock ? "replaced the block of " : "appended a block to ") + PathForMessage(args[2]) +
                      ": " + std::to_string(lines.size()) + " lines, " + std::to_string(block.size()) + " bytes\n");
    return 0;
  }
  if (is("list") && args.size() == 2) {
    ReadAll(args[1]);  // a clear message for a missing or unreadable file
    TextLines lines;
    if (!LoadLanguageBlock(PathText(args[1]), lines, true, false))
      throw ToolError{PathForMessage(args[1]) + ": no language block at the end of the file"};
    for (const Text& line : lines) Print(stdout, TextToUtf8(line) + "\n");
    return 0;
  }
  if (is("strip") && args.size() == 2) {
    Bytes program = ReadAll(args[1]);
    bool hadBlock = false;
    const size_t size = ProgramSize(program, hadBlock);
    // A program without a block is an error here, unlike in append, and the file is not rewritten.
    if (!hadBlock) throw ToolError{PathForMessage(args[1]) + ": no language block at the end of the file"};
    program.resize(size);
    ReplaceFileSafely(args[1], program);
    Print(stdout, "removed the block from " + PathForMessage(args[1]) + "\n");
    return 0;
  }
  // Reached with no arguments, an unknown command or a wrong argument count. The usage goes to
  // stderr here, while the help command prints it to stdout and succeeds.
  Print(stderr, std::string("langblock: wrong command line\n\n") + kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> args;
#ifdef _WIN32
  // The wide command line keeps umlauts in paths whatever the code page.
  (void)argv;
  // Listings are UTF-8 with LF line ends on every platform.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Index 0 is the program's own name. If the command line could not be split, the list stays
  // empty and Run answers with the usage text.
  for (int i = 1; wide && i < count; ++i) args.emplace_back(wide[i]);
  // The array and its strings are one allocation that the caller must free; args holds its own
  // copies by now.
  if (wide) LocalFree(wide);
#else
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
  (void)argc;
  // ToolError does not derive from std::exception, so it needs its own handler. The second one
  // takes library failures such as running out of memory; both paths end in status 1.
  try {
    return Run(args);
  } catch (const ToolError& e) {
    Print(stderr, "langblock: " + e.message + "\n");
  } catch (const std::exception& e) {
    Print(stderr, std::string("langblock: ") + e.what() + "\n");
  }
  return 1;
}
