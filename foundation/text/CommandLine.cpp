/*
 * Turns the text of a command line into options, or into the first German error message about it.
 * ArgumentsOfCommandLine cuts off the program name and leaves what ParseCommandLine expects. That
 * one has SplitArguments cut the text into parts with their quotes still on, then strips the
 * quotes from each part, looks its name up in kSwitches and stores the outcome in the options. No
 * state is kept between calls.
 */
#include "text/CommandLine.h"

#include "text/TextTools.h"

namespace {

bool IsBlank(char16_t C) { return C == u' ' || C == u'\t'; }

// An argument without its quotes: around it, around its value and inside
// (as in /DIR=C:\"Mein Spiel\") they only group.
Text Unquote(TextView Value) {
  Text out;
  out.reserve(Value.size());
  for (char16_t c : Value) {
    if (c != u'"') out += c;
  }
  return out;
}

// With both value flags false a "=" is an error; TakesValue demands a value, ValueOptional also
// lets the bare switch pass.
struct Switch {
  const char16_t* Name;
  bool TakesValue;    // "=value" required
  bool ValueOptional; // "=value" may follow
  bool SetupOnly;
  bool UninstallOnly = false;
};

const Switch kSwitches[] = {
    {u"SILENT", false, false, false},       {u"VERYSILENT", false, false, false},
    {u"SUPPRESSMSGBOXES", false, false, false}, {u"LOG", false, true, false},
    {u"NOCANCEL", false, false, true},      {u"NORESTART", false, false, true},
    {u"DIR", true, false, true},            {u"SOURCE", true, false, true},
    {u"HELP", false, false, false},         {u"?", false, false, false},
    // Internal: the uninstaller's temporary copy (not in the help).
    {u"TEMPCOPY", true, false, false, true},
};

}  // namespace

// Gives a view into CommandLine, so the caller's text must outlive it. "C:\A B\x.exe" in quotes
// followed by /LOG gives /LOG; a name without quotes ends at its first blank.
TextView ArgumentsOfCommandLine(TextView CommandLine) {
  size_t i = 0;
  if (!CommandLine.empty() && CommandLine[0] == u'"') {
    const size_t close = CommandLine.find(u'"', 1);
    // A quoted program name ends at its closing quote.
    i = close == TextView::npos ? CommandLine.size() : close + 1;
  } else {
    while (i < CommandLine.size() && !IsBlank(CommandLine[i])) ++i;
  }
  while (i < CommandLine.size() && IsBlank(CommandLine[i])) ++i;
  return CommandLine.substr(i);
}

// A quote flips inQuotes and stays in the part, so /DIR="C:\A B" /LOG gives two parts and the
// folder keeps its blank.
bool SplitArguments(TextView Arguments, std::vector<Text>& Parts) {
  Parts.clear();
  Text current;
  bool inQuotes = false;
  bool any = false;
  for (char16_t c : Arguments) {
    if (c == u'"') {
      inQuotes = !inQuotes;
      current += c;
      any = true;
    } else if (IsBlank(c) && !inQuotes) {
      // After the first blank of a run any is false, so the others add no empty parts.
      if (any) Parts.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) Parts.push_back(current);
  // The unfinished last part is in Parts all the same; ParseCommandLine counts on that when it
  // drops it.
  return !inQuotes;
}

CommandLineResult ParseCommandLine(TextView Arguments, ProgramKind Program) {
  CommandLineResult result;
  CommandLineOptions& o = result.Options;
  std::vector<Text> parts;
  if (!SplitArguments(Arguments, parts)) {
    o.Arguments = parts;
    result.Error = u"Ungültige Befehlszeile: ein Anführungszeichen wird nicht geschlossen.";
    // The switches before the open quote still count (a suppressed box).
    parts.pop_back();
  } else {
    o.Arguments = parts;
  }
  // An error does not end the loop: the first message is kept and later switches are still read.
  // When a switch with a value is repeated, the last one wins.
  for (const Text& given : parts) {
    // Quotes group, they are no part of a switch: "/DIR=C:\Spiele\Mein
    // Spiel", quoted as a whole as deployment tools and Wine pass it, is
    // the same as /DIR="C:\Spiele\Mein Spiel".
    const Text argument = Unquote(given);
    // The first "=" divides, so a value may hold more of them. Without one, equals is npos and the
    // whole argument becomes the key.
    const size_t equals = argument.find(u'=');
    const Text key = UpperCaseText(TextView(argument).substr(0, equals));
    // The debug option, in whatever form it comes.
    if (key.find(u"DEBUG") != Text::npos) continue;
    // The length test comes first because an argument of nothing but quotes is empty by now and
    // has no first character to look at.
    if (key.size() < 2 || (key[0] != u'/' && key[0] != u'-')) {
      if (result.Ok()) result.Error = Fmt(u"Unbekannter Parameter: %s", given);
      continue;
    }
    const Text name = key.substr(1);
    const Switch* found = nullptr;
    for (const Switch& s : kSwitches) {
      // To either program, a switch reserved for the other is as unknown as a misspelt one.
      if (name == s.Name && (Program == ProgramKind::Setup ? !s.UninstallOnly : !s.SetupOnly)) found = &s;
    }
    if (!found) {
      if (result.Ok()) result.Error = Fmt(u"Unbekannter Parameter: %s", given);
      continue;
    }
    const bool hasValue = equals != Text::npos;
    const Text value = hasValue ? argument.substr(equals + 1) : Text();
    if (hasValue && !found->TakesValue && !found->ValueOptional) {
      if (result.Ok()) result.Error = Fmt(u"Der Parameter %s hat keinen Wert: %s", Text(u"/") + name, given);
      continue;
    }
    // /LOG alone passes with an empty value, /LOG= does not, and neither /DIR nor /DIR= does.
    if ((found->TakesValue || hasValue) && value.empty()) {
      if (result.Ok()) result.Error = Fmt(u"Der Parameter %s braucht einen Wert: %s", Text(u"/") + name, given);
      continue;
    }
    if (name == u"SILENT") o.Silent = true;
    else if (name == u"VERYSILENT") o.VerySilent = true;
    else if (name == u"SUPPRESSMSGBOXES") o.SuppressMsgBoxes = true;
    else if (name == u"NOCANCEL") o.NoCancel = true;
    else if (name == u"NORESTART") o.NoRestart = true;
    else if (name == u"HELP" || name == u"?") o.Help = true;
    else if (name == u"LOG") {
      o.Log = true;
      o.LogFile = value;
    } else if (name == u"DIR") {
      o.HasDir = true;
      o.Dir = value;
    } else if (name == u"SOURCE") {
      o.HasSource = true;
      o.Source = value;
    } else if (name == u"TEMPCOPY") {
      o.TempCopy = value;
    }
  }
  return result;
}

// The texts are not derived from kSwitches or ExitCode, so a change there must be repeated here. A
// tab parts each name from its explanation.
Text CommandLineHelp(ProgramKind Program) {
  Text help = u"Parameter (Groß-/Kleinschreibung egal, \"/\" oder \"-\"):\n\n";
  help += u"/SILENT\tkeine Fragen, nur das Fortschrittsfenster\n";
  help += u"/VERYSILENT\tgar kein Fenster\n";
  help += u"/SUPPRESSMSGBOXES\tkeine Meldungen; jede nimmt ihre Standardantwort, das Protokoll hält sie fest\n";
  help += u"/LOG\tProtokoll im temporären Ordner\n";
  help += u"/LOG=\"Datei\"\tProtokoll in dieser Datei\n";
  if (Program == ProgramKind::Setup) {
    help += u"/DIR=\"Ordner\"\tZielordner (sonst der Ordner des Spiels, wo ihn der Store führt)\n";
    help += u"/SOURCE=\"Ordner\"\tOrdner der Datendatei (sonst der Ordner des Setups)\n";
    help += u"/NOCANCEL\tkein Abbrechen während der Installation\n";
    help += u"/NORESTART\tangenommen; es ist kein Neustart nötig\n";
  }
  help += u"/HELP, /?\tdiese Übersicht\n\n";
  help += u"Rückgabewerte:\n";
  help += u"0\tErfolg\n";
  help += u"1\tkonnte nicht starten (unbekannter Parameter, fehlende Rechte, läuft bereits)\n";
  help += u"2\tabgebrochen, bevor sich etwas geändert hat\n";
  help += u"3\tkonnte nicht vorbereiten (Datendatei fehlt oder unlesbar, kein Ziel, ohne /DIR kein Spielordner gefunden, zu wenig Platz)\n";
  help += u"4\tFehler während des Laufs, alles rückgängig gemacht\n";
  help += u"5\twährend des Laufs abgebrochen, alles rückgängig gemacht\n";
  return help;
}

// Parts that come from SplitArguments still carry their quotes, but a run of blanks between them
// shrinks to one.
Text JoinedArguments(const std::vector<Text>& Arguments) {
  Text all;
  for (const Text& argument : Arguments) {
    if (!all.empty()) all += u' ';
    all += argument;
  }
  return all;
}
