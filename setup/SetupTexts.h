// The texts built into the setup: shown until "Lizenzvertrag.rtf" and
// "Readme.txt" in the setup's folder replace them.
#pragma once

#include <string>

#include "text/Text.h"

namespace setup {

// The licence agreement as rich text.
std::string BuiltinLicenceRtf();
// The licence agreement's plain lines (what the rich text shows).
const std::u16string& BuiltinLicenceText();
// The notes, lines separated by CR LF.
Text BuiltinNotes();
// Plain text as an RTF document: every character beyond ASCII is written
// as a \u escape, every line is a paragraph; a line that starts with "#"
// is a bold heading (without the "#").
std::string PlainTextToRtf(const Text& S);

}  // namespace setup
