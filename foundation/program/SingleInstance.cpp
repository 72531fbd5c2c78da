/*
 * Builds the names and German messages that keep the setup and the uninstaller from running twice
 * or side by side. These functions only compute values; claiming a name and looking for the other
 * one is up to the caller.
 */
#include "program/SingleInstance.h"

#include "AddonIdentity.h"

Text SingleInstanceName(ProgramKind Program) {
  // Below the "Local\" prefix a kernel object name holds no backslash.
  Text own = Text(AddonIdentity::PublisherFolder) + u" " + AddonIdentity::ProductFolderName +
             (Program == ProgramKind::Setup ? u" Setup" : u" Uninstall");
  // Only the add-on's own part is cleaned, before the prefix with its needed backslash is put in
  // front: "A\B" becomes "A/B".
  for (char16_t& c : own) {
    if (c == u'\\') c = u'/';
  }
  return u"Local\\" + own;
}

Text SecondInstanceMessage(ProgramKind Program) {
  const Text what = Program == ProgramKind::Setup ? u"Das Setup" : u"Die Deinstallation";
  return Fmt(u"%s von \"%s\" läuft bereits.\nBitte warten Sie, bis es beendet ist, und starten Sie es dann erneut.",
             what, Text(AddonIdentity::ProductFullTitle));
}

ProgramKind OtherProgram(ProgramKind Program) {
  return Program == ProgramKind::Setup ? ProgramKind::Uninstall : ProgramKind::Setup;
}

// Program is the one that refuses to start, so the text names the other one as running.
Text OtherProgramRunningMessage(ProgramKind Program) {
  if (Program == ProgramKind::Setup)
    return Fmt(u"Die Deinstallation von \"%s\" läuft gerade.\nBitte warten Sie, bis sie beendet ist, und starten Sie "
               u"das Setup dann erneut.",
               Text(AddonIdentity::ProductFullTitle));
  return Fmt(u"Das Setup von \"%s\" läuft gerade.\nBitte warten Sie, bis es beendet ist, und starten Sie die "
             u"Deinstallation dann erneut.",
             Text(AddonIdentity::ProductFullTitle));
}
