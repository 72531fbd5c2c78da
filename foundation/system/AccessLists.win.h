// The Windows half of AccessLists.h: lists applied and judged on open
// handles.
#pragma once

#include <windows.h>

#include "system/AccessLists.h"

// Gives the file or folder open in Object (with WRITE_DAC and WRITE_OWNER)
// List and the administrators as owner. Path names it for the test seam.
bool ApplyAccessList(HANDLE Object, AccessList List, const Text& Path);

// The verdict for the file or folder open in Object (with READ_CONTROL);
// Path names it for the test seam.
AccessVerdict JudgeAccessList(HANDLE Object, const Text& Path);

// The verdict for a descriptor that holds owner and list.
AccessVerdict JudgeAccessList(PSECURITY_DESCRIPTOR Descriptor);
