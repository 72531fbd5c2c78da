#include "SetupTexts.h"

#include "AddonIdentity.h"

namespace setup {

namespace {

// The game's title and the publisher take the places of "%s" (Fmt): the
// texts are the same for every identity.
const char16_t kLicence[] =
    u"#Lizenzvertrag für Endanwender\n"
    u"\n"
    u"Bitte lesen Sie diesen Lizenzvertrag sorgfältig, bevor Sie das Addon installieren. "
    u"Mit der Installation erkennen Sie die folgenden Bedingungen an.\n"
    u"\n"
    u"#1. Gegenstand des Vertrages\n"
    u"Gegenstand dieses Vertrages ist das Addon zum Spiel \"%s\" "
    u"mit allen Objekten, Texturen, Fahrplandaten und dem Handbuch (im Folgenden \"Software\"). "
    u"Die Software läuft nur zusammen mit einer rechtmäßig erworbenen Vollversion des Spiels.\n"
    u"\n"
    u"#2. Nutzungsrecht\n"
    u"Der Herausgeber räumt Ihnen ein einfaches, nicht übertragbares Recht ein, die Software "
    u"auf einem Computer zu installieren und für private Zwecke zu nutzen. "
    u"Eine gewerbliche Nutzung, insbesondere die öffentliche Vorführung gegen Entgelt, "
    u"bedarf der vorherigen schriftlichen Zustimmung des Herausgebers.\n"
    u"\n"
    u"#3. Einschränkungen\n"
    u"Es ist nicht gestattet, die Software oder Teile davon zu vervielfältigen, zu verbreiten, "
    u"zu vermieten, zu verleihen oder öffentlich zugänglich zu machen. "
    u"Die Software darf weder zurückentwickelt noch dekompiliert oder disassembliert werden, "
    u"soweit das Gesetz dies nicht ausdrücklich erlaubt. "
    u"Veränderte Objekte und Texturen dürfen nur für den eigenen Gebrauch erstellt und nicht "
    u"weitergegeben werden.\n"
    u"\n"
    u"#4. Urheberrecht\n"
    u"Die Software ist urheberrechtlich geschützt. Alle Rechte, die in diesem Vertrag nicht "
    u"ausdrücklich eingeräumt werden, bleiben dem Herausgeber und den Urhebern vorbehalten. "
    u"Hinweise auf Urheberrechte und Marken dürfen nicht entfernt werden.\n"
    u"\n"
    u"#5. Gewährleistung\n"
    u"Der Herausgeber gewährleistet, dass die Software im Wesentlichen der Beschreibung im "
    u"Handbuch entspricht. Nach dem Stand der Technik ist es nicht möglich, Software so zu "
    u"erstellen, dass sie in allen Anwendungen und Kombinationen fehlerfrei arbeitet. "
    u"Die Gewährleistungsfrist beträgt zwölf Monate ab dem Erwerb.\n"
    u"\n"
    u"#6. Haftung\n"
    u"Der Herausgeber haftet unbeschränkt nur für Vorsatz und grobe Fahrlässigkeit. "
    u"Für leichte Fahrlässigkeit haftet er nur bei der Verletzung wesentlicher "
    u"Vertragspflichten und nur in Höhe des vorhersehbaren Schadens. "
    u"Für den Verlust von Daten haftet er nur, soweit der Schaden auch bei einer "
    u"regelmäßigen Datensicherung eingetreten wäre.\n"
    u"\n"
    u"#7. Beendigung\n"
    u"Das Nutzungsrecht endet ohne Kündigung, wenn Sie gegen eine Bestimmung dieses "
    u"Vertrages verstoßen. In diesem Fall sind Sie verpflichtet, die Software von Ihrem "
    u"Computer zu entfernen. Das mitgelieferte Deinstallationsprogramm hilft Ihnen dabei.\n"
    u"\n"
    u"#8. Schlussbestimmungen\n"
    u"Es gilt das Recht der Bundesrepublik Deutschland. Sollte eine Bestimmung dieses "
    u"Vertrages unwirksam sein, bleiben die übrigen Bestimmungen davon unberührt.\n"
    u"\n"
    u"%s\n";

const char16_t kNotes[] =
    u"Die Daten werden in das Installationsverzeichnis von\r\n"
    u"%s kopiert.\r\n"
    u"\r\n"
    u"Ändern Sie gegebenenfalls den Installationspfad, falls dieser\r\n"
    u"nicht korrekt angezeigt wird. Dateien mit gleichen Dateinamen\r\n"
    u"werden vom Setupprogramm automatisch gesichert.\r\n"
    u"\r\n"
    u"Das Handbuch zum Addon finden Sie nach der Installation im\r\n"
    u"Startmenü unter \"%s\".\r\n"
    u"\r\n"
    u"Zum Entfernen des Addons wählen Sie es in der Systemsteuerung\r\n"
    u"unter \"Programme und Features\" aus.\r\n";

}  // namespace

const std::u16string& BuiltinLicenceText() {
  static const std::u16string text(Fmt(kLicence, Text(AddonIdentity::GameTitle), Text(AddonIdentity::Publisher)));
  return text;
}

std::string PlainTextToRtf(const Text& S) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\viewkind4\\uc1\\f0\\fs17 ";
  size_t i = 0;
  // With "<=", a text ending in a newline gets one last empty pass that leaves through the break;
  // an empty text yields just the header and closing brace.
  while (i <= S.size()) {
    size_t end = S.find(u'\n', i);
    if (end == Text::npos) end = S.size();
    Text line = S.substr(i, end - i);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    const bool heading = !line.empty() && line[0] == u'#';
    if (heading) {
      line.erase(0, 1);
      // The blank ends the control word and is not displayed.
      rtf += "\\b ";
    }
    for (char16_t c : line) {
      // These three characters are RTF syntax and would be read as commands or groups without the
      // backslash.
      if (c == u'\\' || c == u'{' || c == u'}') {
        rtf += '\\';
        rtf += static_cast<char>(c);
      } else if (c < 0x80) {
        rtf += static_cast<char>(c);
      } else {
        rtf += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
      }
    }
    // Needs no blank, since a backslash or the closing brace follows.
    if (heading) rtf += "\\b0";
    if (end >= S.size()) break;
    // The newline ends the control word; otherwise a following "a" would turn \par into \para.
    rtf += "\\par\n";
    i = end + 1;
  }
  rtf += "}";
  return rtf;
}

std::string BuiltinLicenceRtf() { return PlainTextToRtf(BuiltinLicenceText()); }

Text BuiltinNotes() { return Fmt(kNotes, Text(AddonIdentity::GameTitle), Text(AddonIdentity::PublisherFolder)); }

}  // namespace setup
