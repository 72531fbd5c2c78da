/*
 * Checks how the arguments part of a command line becomes options or an error message, for the
 * setup and for the uninstaller. A table of rows goes through one loop, which parses each row and
 * compares the options the table has columns for. Further options, the arguments kept as given and
 * the places where quotes may stand have tests of their own. The last two tests cover cutting off
 * the program name, which leaves text in the form the parser takes, and the help text. The tests
 * share nothing but constants, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "text/CommandLine.h"

namespace {

// A row states the options for refused lines too: they hold what the arguments ahead of the error
// have set. /SILENT /QUIET, for example, expects an error and Silent all the same.
struct Case {
  const char16_t* Line;    // the arguments part
  ProgramKind Program;
  bool Ok;
  // Searched for anywhere in the message. An argument quoted as a whole must be named there with
  // its quotes.
  const char16_t* ErrorPart;  // a part of the message when not Ok
  bool Silent, VerySilent, Suppress, Log;
  // Stays empty for a bare /LOG, which sets Log alone; /LOG= without a value is an error instead.
  const char16_t* LogFile;
  bool HasDir;
  const char16_t* Dir;
};

constexpr ProgramKind S = ProgramKind::Setup;
constexpr ProgramKind U = ProgramKind::Uninstall;

// Rows are filled by position: after ErrorPart come Silent, VerySilent, Suppress and Log, and
// swapped flags would still compile. VerySilent does not imply Silent, so a /VERYSILENT row has
// false in the Silent column.
const Case kCases[] = {
    {u"", S, true, u"", false, false, false, false, u"", false, u""},
    {u"/SILENT", S, true, u"", true, false, false, false, u"", false, u""},
    {u"-verysilent /SuppressMsgBoxes", S, true, u"", false, true, true, false, u"", false, u""},
    {u"  /silent\t/LOG  ", S, true, u"", true, false, false, true, u"", false, u""},
    {u"/LOG=\"C:\\Logs\\mein setup.log\" /SILENT", S, true, u"", true, false, false, true, u"C:\\Logs\\mein setup.log",
     false, u""},
    {u"/DIR=\"C:\\Spiele\\Mein Spiel\"", S, true, u"", false, false, false, false, u"", true, u"C:\\Spiele\\Mein Spiel"},
    {u"-dir=C:\\Spiel", S, true, u"", false, false, false, false, u"", true, u"C:\\Spiel"},
    // Quotes inside the value are dropped, as in /DIR=C:\"Mein Spiel".
    {u"/DIR=C:\\\"Mein Spiel\"", S, true, u"", false, false, false, false, u"", true, u"C:\\Mein Spiel"},
    // An argument quoted as a whole, as deployment tools and Wine pass it, is
    // the same as its unquoted form; so is a quote in the middle of a name.
    {u"\"/DIR=C:\\Games\\KOVARI 2\" /SILENT", S, true, u"", true, false, false, false, u"", true,
     u"C:\\Games\\KOVARI 2"},
    {u"\"/LOG=C:\\Logs\\mein setup.log\" \"-VerySilent\"", S, true, u"", false, true, false, true,
     u"C:\\Logs\\mein setup.log", false, u""},
    {u"/\"DIR\"=\"D:\\Spiel\"", S, true, u"", false, false, false, false, u"", true, u"D:\\Spiel"},
    {u"\"/DIR=\"", S, false, u"braucht einen Wert: \"/DIR=\"", false, false, false, false, u"", false, u""},
    {u"\"/DIR\"", S, false, u"braucht einen Wert: \"/DIR\"", false, false, false, false, u"", false, u""},
    {u"\"/QUIET\"", S, false, u"Unbekannter Parameter: \"/QUIET\"", false, false, false, false, u"", false, u""},
    {u"\"/SILENT=ja\"", S, false, u"hat keinen Wert: \"/SILENT=ja\"", false, false, false, false, u"", false, u""},
    // Blanks inside quotes stay inside one argument.
    {u"\"/SILENT /DIR=C:\\Spiel\"", S, false, u"Unbekannter Parameter: \"/SILENT /DIR", false, false, false, false, u"", false, u""},
    // The debug option in any of its forms stays accepted.
    {u"/debug=5 /SILENT", S, true, u"", true, false, false, false, u"", false, u""},
    {u"xdebugx", U, true, u"", false, false, false, false, u"", false, u""},
    {u"/NOCANCEL /NORESTART /SOURCE=D:\\ /? -HELP", S, true, u"", false, false, false, false, u"", false, u""},
    // Errors.
    {u"/SILENT /QUIET", S, false, u"Unbekannter Parameter: /QUIET", true, false, false, false, u"", false, u""},
    {u"SILENT", S, false, u"Unbekannter Parameter: SILENT", false, false, false, false, u"", false, u""},
    {u"/", S, false, u"Unbekannter Parameter: /", false, false, false, false, u"", false, u""},
    {u"/DIR=", S, false, u"braucht einen Wert: /DIR=", false, false, false, false, u"", false, u""},
    {u"/DIR", S, false, u"braucht einen Wert: /DIR", false, false, false, false, u"", false, u""},
    {u"/DIR=\"\"", S, false, u"braucht einen Wert", false, false, false, false, u"", false, u""},
    {u"/LOG=", S, false, u"braucht einen Wert", false, false, false, false, u"", false, u""},
    {u"/SILENT=ja", S, false, u"hat keinen Wert: /SILENT=ja", false, false, false, false, u"", false, u""},
    {u"/SUPPRESSMSGBOXES /DIR=\"C:\\Spiele", S, false, u"Anführungszeichen", false, false, true, false, u"", false, u""},
    // The setup's own switches are unknown to the uninstaller.
    {u"/SILENT /DIR=C:\\Spiel", U, false, u"Unbekannter Parameter: /DIR=C:\\Spiel", true, false, false, false, u"", false,
     u""},
    {u"/NOCANCEL", U, false, u"Unbekannter Parameter", false, false, false, false, u"", false, u""},
    // The uninstaller's hand-over to its temporary copy is its own.
    {u"/SILENT /TEMPCOPY=120,124", U, true, u"", true, false, false, false, u"", false, u""},
    {u"/TEMPCOPY=120,124", S, false, u"Unbekannter Parameter: /TEMPCOPY", false, false, false, false, u"", false, u""},
    {u"/TEMPCOPY", U, false, u"braucht einen Wert", false, false, false, false, u"", false, u""},
};

TEST(CommandLine, TableOfCommandLines) {
  for (const Case& c : kCases) {
    // Names the command line in each failure below, since the checks do not stop at the first bad
    // row.
    SCOPED_TRACE(TextToUtf8(c.Line));
    const CommandLineResult r = ParseCommandLine(c.Line, c.Program);
    EXPECT_EQ(r.Ok(), c.Ok) << TextToUtf8(r.Error);
    if (!c.Ok) EXPECT_NE(r.Error.find(c.ErrorPart), Text::npos) << TextToUtf8(r.Error);
    // Not limited to accepted rows: a refused line must not leave a half-read option behind, so
    // /DIR= expects HasDir false and an empty Dir.
    EXPECT_EQ(r.Options.Silent, c.Silent);
    EXPECT_EQ(r.Options.VerySilent, c.VerySilent);
    EXPECT_EQ(r.Options.SuppressMsgBoxes, c.Suppress);
    EXPECT_EQ(r.Options.Log, c.Log);
    EXPECT_EQ(r.Options.LogFile, Text(c.LogFile));
    EXPECT_EQ(r.Options.HasDir, c.HasDir);
    EXPECT_EQ(r.Options.Dir, Text(c.Dir));
  }
}

TEST(CommandLine, OtherSwitchesAndTheArgumentsAsGiven) {
  const CommandLineResult r = ParseCommandLine(u"/NOCANCEL -norestart /SOURCE=\"D:\\Addon Daten\" /?", S);
  ASSERT_TRUE(r.Ok());
  EXPECT_TRUE(r.Options.NoCancel);
  EXPECT_TRUE(r.Options.NoRestart);
  EXPECT_TRUE(r.Options.Help);
  EXPECT_TRUE(r.Options.HasSource);
  EXPECT_EQ(r.Options.Source, u"D:\\Addon Daten");
  // Arguments keeps prefix, letter case and quotes as typed, while Source above has lost its
  // quotes.
  EXPECT_EQ(r.Options.Arguments,
            (std::vector<Text>{u"/NOCANCEL", u"-norestart", u"/SOURCE=\"D:\\Addon Daten\"", u"/?"}));
  // The value comes back as plain text, comma included; the parser does not split it into numbers.
  EXPECT_EQ(ParseCommandLine(u"/SILENT -tempcopy=120,124", U).Options.TempCopy, u"120,124");
}

// Every switch with a value, quoted as a whole, gives the same value as
// with only its value quoted.
TEST(CommandLine, EverySwitchWithAValueMayBeQuotedAsAWhole) {
  // The member pointer tells which option receives the switch's value, so one loop can check them
  // all. LOG is listed for both programs because both accept it.
  struct Form {
    const char16_t* Name;
    ProgramKind Program;
    Text CommandLineOptions::*Value;
  };
  const Form forms[] = {{u"DIR", S, &CommandLineOptions::Dir},
                        {u"SOURCE", S, &CommandLineOptions::Source},
                        {u"LOG", S, &CommandLineOptions::LogFile},
                        {u"LOG", U, &CommandLineOptions::LogFile},
                        {u"TEMPCOPY", U, &CommandLineOptions::TempCopy}};
  // The blank makes quotes necessary, and the final backslash lands right before the closing
  // quote. It must stay part of the value and not escape the quote, as it would under the C
  // runtime's argument rules.
  const Text value = u"C:\\Games\\KOVARI 2\\";
  for (const Form& f : forms) {
    SCOPED_TRACE(TextToUtf8(f.Name));
    const Text name = f.Name;
    Text lowerName = name;
    // Lowers A to Z by adding 32 (D, 68, becomes d, 100), which is enough for these ASCII names.
    for (char16_t& c : lowerName) c = c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
    // For DIR the three lines are /SILENT "/DIR=C:\Games\KOVARI 2\", then /SILENT
    // /DIR="C:\Games\KOVARI 2\" and last "-dir=C:\Games\KOVARI 2\", which also varies the prefix
    // and the letter case.
    const CommandLineResult whole = ParseCommandLine(u"/SILENT \"/" + name + u"=" + value + u"\"", f.Program);
    const CommandLineResult inner = ParseCommandLine(u"/SILENT /" + name + u"=\"" + value + u"\"", f.Program);
    const CommandLineResult lower = ParseCommandLine(u"\"-" + lowerName + u"=" + value + u"\"", f.Program);
    ASSERT_TRUE(whole.Ok()) << TextToUtf8(whole.Error);
    ASSERT_TRUE(inner.Ok()) << TextToUtf8(inner.Error);
    ASSERT_TRUE(lower.Ok()) << TextToUtf8(lower.Error);
    EXPECT_EQ(whole.Options.*f.Value, value);
    EXPECT_EQ(inner.Options.*f.Value, value);
    EXPECT_EQ(lower.Options.*f.Value, value);
    EXPECT_TRUE(whole.Options.Silent);
    // The log names the argument as it was given.
    EXPECT_EQ(whole.Options.Arguments.back(), u"\"/" + name + u"=" + value + u"\"");
  }
}

TEST(CommandLine, ProgramNameIsCutOff) {
  // Blanks inside the quotes do not end the program name, and both blanks after it are dropped.
  EXPECT_EQ(ArgumentsOfCommandLine(u"\"C:\\Mein Medium\\setup.exe\"  /SILENT /LOG"), u"/SILENT /LOG");
  EXPECT_EQ(ArgumentsOfCommandLine(u"setup.exe /SILENT"), u"/SILENT");
  EXPECT_EQ(ArgumentsOfCommandLine(u"C:\\setup.exe"), u"");
  // The closing quote ends the name even when no blank follows.
  EXPECT_EQ(ArgumentsOfCommandLine(u"\"C:\\setup.exe\"/VERYSILENT"), u"/VERYSILENT");
}

TEST(CommandLine, HelpListsTheSwitchesAndExitCodes) {
  const Text setup = CommandLineHelp(S);
  const Text uninstall = CommandLineHelp(U);
  for (const char16_t* part : {u"/SILENT", u"/VERYSILENT", u"/SUPPRESSMSGBOXES", u"/LOG", u"Rückgabewerte", u"5\t"}) {
    EXPECT_NE(setup.find(part), Text::npos) << TextToUtf8(part);
    EXPECT_NE(uninstall.find(part), Text::npos) << TextToUtf8(part);
  }
  EXPECT_NE(setup.find(u"/DIR="), Text::npos);
  // The uninstaller refuses /DIR, as the table expects, so its help must not offer it.
  EXPECT_EQ(uninstall.find(u"/DIR="), Text::npos);
}

}  // namespace
