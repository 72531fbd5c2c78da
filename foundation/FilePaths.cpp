/*
 * Ends folder texts in a backslash; empty text becomes a lone backslash.
 */
#include "FilePaths.h"

Text WithBackslash(const Text& Path) {
  if (!Path.empty() && Path.back() == u'\\') return Path;
  return Path + u"\\";
}
