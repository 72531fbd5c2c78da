/*
 * Sets Posix path syntax; the header's extern gives this const external linkage.
 */
#include "text/PathText.h"

const PathSyntax kSystemPathSyntax = PathSyntax::Posix;
