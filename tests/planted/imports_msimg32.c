// A program that imports msimg32.dll (not one of Windows' known libraries)
// in its import table, as the setup did before it defined the functions it
// uses of such libraries itself:
// the import check must refuse it, and a msimg32.dll planted beside it is
// loaded before its first instruction. Exits 0.
#include <windows.h>

int main(int argc, char** argv) {
  (void)argv;
  // Never called (argc is never 1000), but imported.
  if (argc == 1000) return GradientFill(NULL, NULL, 0, NULL, 0, 0) ? 1 : 2;
  return 0;
}
