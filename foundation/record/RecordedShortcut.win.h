// The start-menu link of an installation run, recorded in its uninstall
// script like every other change.
#pragma once

#include <functional>

#include <cstdint>

#include "text/Text.h"

class UninstallScript;

// As CreateShortcut, then records "Delete;<link path>" in Script, or, when
// no link was made, "CreateError;<last error>;" (LinkPath empty). The
// "Delete;" record is announced (UninstallScript::Announce) before the link
// is saved. BetweenCalls as for CreateShortcut.
void CreateShortcutLogged(const Text& Target, const Text& LinkName, uint8_t Location, const Text& Folder,
                          const Text& WorkingDir, const Text& Arguments, const Text& Description,
                          UninstallScript& Script, Text& LinkPath, const std::function<void()>& BetweenCalls = {});
