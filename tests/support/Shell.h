// What the shell keeps: the all-users programs folder of the start menu and
// the targets of shell links.
#pragma once

#include "text/Text.h"

namespace testsupport {

// The all-users programs folder of the start menu, ending with "\".
Text CommonProgramsFolder();

// The target of a saved shell link, read back through the shell; empty
// when the link cannot be read.
Text ShortcutTarget(const Text& LinkPath);

}  // namespace testsupport
