/*
 * Supplies the errno side of the system error texts through strerror.
 */
#include "system/SystemErrors.h"

#include <cerrno>
#include <cstring>

Text UntrimmedSystemMessage(uint32_t Code) { return TextFromUtf8(std::strerror(static_cast<int>(Code))); }

uint32_t LastSystemError() { return static_cast<uint32_t>(errno); }
