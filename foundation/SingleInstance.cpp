/*
 * Builds the system-wide name that a running setup or uninstaller claims, and the message for a
 * second copy.
 */
#include "SingleInstance.h"

#include "AddonIdentity.h"

Text SingleInstanceName(ProgramKind Program) {
  // Below the "Global\" prefix a kernel object name holds no backslash.
  Text own = Text(AddonIdentity::PublisherFolder) + u" " + AddonIdentity::ProductFolderName +
             (Program == ProgramKind::Setup ? u" Setup" : u" Uninstall");
  // Runs before the prefix is added, because the backslash in "Global\" has to stay.
  for (char16_t& c : own) {
    if (c == u'\\') c = u'/';
  }
  return u"Global\\" + own;
}

Text SecondInstanceMessage(ProgramKind Program) {
  const Text what = Program == ProgramKind::Setup ? u"Das Setup" : u"Die Deinstallation";
  return Fmt(u"%s von \"%s\" läuft bereits.\nBitte warten Sie, bis es beendet ist, und starten Sie es dann erneut.",
             what, Text(AddonIdentity::ProductFullTitle));
}
