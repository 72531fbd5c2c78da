// A program whose import table names known libraries only (kernel32,
// user32, msvcrt): the import check accepts it.
#include <windows.h>

int main(int argc, char** argv) {
  (void)argv;
  if (argc == 1000) MessageBoxW(NULL, L"", L"", MB_OK);
  return 0;
}
