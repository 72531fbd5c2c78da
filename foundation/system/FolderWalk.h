// Making a folder together with every missing folder above it: the one
// walk of the archive layer and of ForceDirectoriesLogged.
//
// The walk is iterative. It goes up from the folder by ParentFolder
// (PathText.h, in the system's syntax) until it meets a folder that exists,
// the path's root, or a step that would not shorten the path, whichever
// comes first, and then makes the missing folders outermost first. It ends
// for any text (a colon that is no drive's, a drive that is not there, an
// empty text), and a folder nested thousands of levels deep costs no stack:
// such a path is longer than the system takes and is refused before the
// walk begins.
#pragma once

#include <cstdint>
#include <functional>

#include "text/Text.h"

// Makes Folder and each missing folder above it, outermost first. Each is
// handed to BeforeMaking (when given) just before it is made, as the prefix
// of Folder that names it: the ancestors end with their separator, Folder
// itself comes last as given. After a failure the folders below the failed
// one are still handed on, but not made. A Folder beyond the system's path
// limits (FitsPathLimits) is neither handed on nor made.
// Returns whether Folder exists afterwards; otherwise Error holds the
// system's code of the first failure (kPathTooLongError for a path beyond
// the limits, the code for a missing path when nothing could be tried).
bool MakeFolderChain(const Text& Folder, uint32_t& Error,
                     const std::function<void(const Text&)>& BeforeMaking = nullptr);
