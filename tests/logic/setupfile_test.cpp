// Set-up files: the exact text written, round trips of the edge cases, what a
// person may write by hand, and every kind of broken file refused with its
// line.
#include "setupfile.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <limits>
#include <ostream>

// Texts in failure messages as text.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Every setting gets a value that can be told apart from a default, in the order the [settings]
// lines of SmallSetupText give them; a change here must be made in that text too.
TConfigStu SampleConfig() {
  TConfigStu config;
  config.COMPort = QStringLiteral("COM3");
  config.ViewFlag = 13;
  // 7 is the highest baud code read back without error, as BaudOutOfRange shows by refusing 8.
  config.RS485Baud = 7;
  config.CANBaud = 0;
  config.IsExtID = true;
  // 999 is the top of the range 0 to 999 that PriOutOfRange checks.
  config.Pri = 999;
  config.AutoStart = false;
  config.AutoRpt = true;
  config.PWMRpt = false;
  config.MakePos = true;
  // False is the only Verify value that shows the line was read, since a file without it reads as
  // Verify on.
  config.Verify = false;
  return config;
}

// The set-up that SmallSetupText spells out byte for byte; Replaced and WithWords edit that text,
// so the line numbers of every broken case count from it.
TSetup SmallSetup() {
  TSetup setup;
  setup.Config = SampleConfig();
  // Bus codes 1 and 2 are written as CAN and RS485, while -3 is written as the bare code; the
  // second name needs its quotes escaped with backslashes.
  setup.Nodes = {MakeNode(QStringLiteral("Left arm"), 1, 0x05, 30, 600),
                 MakeNode(QStringLiteral("Grüner \"Greifer\""), 2, 0xFF, 360, 5000),
                 MakeNode(QStringLiteral("Odd bus"), -3, 0x00, -1, 0)};
  // The low four bits are the type code: 0x00000004 has type code 4, which names no instruction,
  // so its line carries no words, and 0x00642251 is written without a bus word.
  setup.Words = {TInsStu{0x012C0511}, TInsStu{0x00640009}, TInsStu{0x00000004}, TInsStu{0x00642251},
                 TInsStu{0x0000052F}};
  return setup;
}

// Lines counted from 1: header 1, [settings] 5, Pri 11, [nodes] 18, nodes 20 to 22, [program] 24,
// instructions 26 to 30, end 32.
const char* const SmallSetupText =
    "korvane-setup 1\n"
    "# Set-up of the communication servo demo: settings, nodes and program.\n"
    "# The raw word of an instruction is what is stored; its words must read the same.\n"
    "\n"
    "[settings]\n"
    "COMPort = \"COM3\"\n"
    "ViewFlag = 13\n"
    "RS485Baud = 7\n"
    "CANBaud = 0\n"
    "IsExtID = true\n"
    "Pri = 999\n"
    "AutoStart = false\n"
    "AutoRpt = true\n"
    "PWMRpt = false\n"
    "MakePos = true\n"
    "Verify = false\n"
    "\n"
    "[nodes]\n"
    "# bus, address (hexadecimal), angle, interval, name\n"
    "CAN     05       30      600  \"Left arm\"\n"
    "RS485   FF      360     5000  \"Grüner \\\"Greifer\\\"\"\n"
    "-3      00       -1        0  \"Odd bus\"\n"
    "\n"
    "[program]\n"
    "# number, raw word, the instruction as the list shows it\n"
    "001  0x012C0511  SendPWM CAN Addr:05 PWM:30\n"
    "002  0x00640009  SetCount Index:1 Value:100\n"
    "003  0x00000004\n"
    "004  0x00642251  SendPWM Addr:22 PWM:10\n"
    "005  0x0000052F  End\n"
    "\n"
    "end\n";

TEST(SetupFileText, WritesOneSettingNodeAndInstructionALine) {
  // Both sides are made QStrings so that a mismatch prints as text through the PrintTo above.
  EXPECT_EQ(QString::fromUtf8(SetupFileText(SmallSetup())), QString::fromUtf8(SmallSetupText));
}

TEST(SetupFileText, SettingValuesFollowTheColumnsOfTheRow) {
  // Pairs come back in the row's column order, so values[0] is the port as text, values[2] the
  // RS485 baud as an int and values[4] IsExtID as a bool.
  const QVector<QPair<QString, QVariant>> values = SetupSettingValues(SampleConfig());
  QStringList names;
  for (const auto& [name, value] : values) names << name;
  EXPECT_EQ(names, QStringList({"COMPort", "ViewFlag", "RS485Baud", "CANBaud", "IsExtID", "Pri", "AutoStart", "AutoRpt",
                                "PWMRpt", "MakePos", "Verify"}));
  EXPECT_EQ(values[0].second, QVariant(QStringLiteral("COM3")));
  EXPECT_EQ(values[2].second, QVariant(7));
  EXPECT_EQ(values[4].second, QVariant(true));
}

// ---------------------------------------------------------------------------
// Round trips

struct TRoundTripCase {
  // Printed by PrintTo and used by the name generator, so each name must be a valid, distinct test
  // name.
  const char* Name;
  TSetup Setup;
};

void PrintTo(const TRoundTripCase& c, std::ostream* os) { *os << c.Name; }

// One node per name, all on bus 1 with address, angle and interval equal to the index, so the
// addresses differ and no name list of up to 256 names trips the duplicate-node check.
TSetup WithNames(const QStringList& names) {
  TSetup setup = SmallSetup();
  setup.Nodes.clear();
  for (int i = 0; i < names.size(); ++i) setup.Nodes.push_back(MakeNode(names[i], 1, i, i, i));
  return setup;
}

// Apart from the port, set to a null text, every field keeps what TSetup's own construction gives
// it.
TSetup EmptySetup() {
  TSetup setup;
  setup.Config.COMPort = QString();
  return setup;
}

// Every type code with the fields of other types set too, and a word with
// every bit set of each.
TSetup EveryTypeCode() {
  // All 16 type codes, twice each: once with the fields of other types filled, and once with every
  // bit outside the type code set, so each must write words that read back to the same raw word.
  TSetup setup = SmallSetup();
  setup.Words.clear();
  for (unsigned type = 0; type < 16; ++type) {
    setup.Words.push_back(MakeInsWord(type, 0x5, 0xA3, 0x8001));
    setup.Words.push_back(TInsStu{0xFFFFFFF0u | type});
  }
  return setup;
}

// MaxInsCount words, the most a program holds; i * 0x01010101 repeats the index in each byte (3
// gives 0x03030303), so the type codes cycle through all 16.
TSetup FullProgram() {
  TSetup setup = SmallSetup();
  setup.Words.clear();
  for (std::uint32_t i = 0; i < MaxInsCount; ++i) setup.Words.push_back(TInsStu{i * 0x01010101u});
  return setup;
}

// The ends of every range: 32-bit minimum and maximum for the flags, angles and intervals, bus
// codes -128 and 127, addresses 00 and FF, and a port holding a space, quotes and a backslash.
TSetup ExtremeValues() {
  TSetup setup = SmallSetup();
  setup.Config.ViewFlag = std::numeric_limits<std::int32_t>::min();
  setup.Config.COMPort = QStringLiteral("/dev/ttyUSB0 \"a\\b\"");
  // The last two nodes share address 10 on different bus codes, which the duplicate check allows
  // because it compares bus and address together.
  setup.Nodes = {MakeNode(QStringLiteral("min"), -128, 0, std::numeric_limits<std::int32_t>::min(),
                          std::numeric_limits<std::int32_t>::min()),
                 MakeNode(QStringLiteral("max"), 127, 0xFF, std::numeric_limits<std::int32_t>::max(),
                          std::numeric_limits<std::int32_t>::max()),
                 MakeNode(QStringLiteral("both"), 0, 0x10), MakeNode(QStringLiteral("code 3"), 3, 0x10)};
  return setup;
}

class SetupRoundTrip : public testing::TestWithParam<TRoundTripCase> {};

// Writes the case's setup, reads it back and writes the result again; the first check holds only
// if reading returns an equal setup, and the second only if writing is repeatable.
TEST_P(SetupRoundTrip, ReadsBackTheSameSetUpAndTheSameText) {
  const QByteArray text = SetupFileText(GetParam().Setup);
  const TSetup read = ParseSetupFile(text);
  // The written text goes into the failure message, because TSetup has no printer of its own.
  EXPECT_TRUE(read == GetParam().Setup) << text.toStdString();
  EXPECT_EQ(SetupFileText(read), text);
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SetupRoundTrip,
    testing::Values(TRoundTripCase{"Small", SmallSetup()}, TRoundTripCase{"NothingAtAll", EmptySetup()},
                    TRoundTripCase{"FullProgram", FullProgram()}, TRoundTripCase{"EveryTypeCode", EveryTypeCode()},
                    TRoundTripCase{"ExtremeValues", ExtremeValues()},
                    TRoundTripCase{"Names", WithNames({"", " padded ", "two  spaces", "Ærø Æble", "Привод", "舵机 1",
                                                       "emoji 🤖", "quote \" and backslash \\", "\\u0041 stays text",
                                                       "tab\tnew\nline\r", QString(QChar(0)) + "nul", "no\u00A0break",
                                                       "line\u2028sep", "bom\uFEFF", "%1 %2", "# not a comment",
                                                       "[nodes]", "end", "lone " + QString(QChar(0xD800))})}),
    [](const testing::TestParamInfo<TRoundTripCase>& info) { return std::string(info.param.Name); });

TEST(SetupFileText, EscapesWhatCannotBeSeenAndKeepsLettersAsTheyAre) {
  const QByteArray text = SetupFileText(WithNames({"tab\there", "Ærø 舵机 🤖", "no\u00A0break"}));
  EXPECT_TRUE(text.contains("\"tab\\u0009here\"\n"));
  EXPECT_TRUE(text.contains(QStringLiteral("\"Ærø 舵机 🤖\"\n").toUtf8()));
  EXPECT_TRUE(text.contains("\"no\\u00A0break\"\n"));
}

// ---------------------------------------------------------------------------
// What a person may write

TEST(ParseSetupFile, TakesCommentsBlankLinesAnyOrderOfSettingsAndLooseSpacing) {
  const QByteArray text =
      "\xEF\xBB\xBFkorvane-setup 1\r\n"
      "# written by hand\r\n"
      "[settings]\r\n"
      "   # the port first\r\n"
      "COMPort=\"COM3\"\r\n"
      "MakePos = true\r\n"
      "Verify = false\r\n"
      "PWMRpt = false\r\n"
      "AutoRpt = true\r\n"
      "AutoStart   =   false\r\n"
      "Pri = 999\r\n"
      "IsExtID = true\r\n"
      "CANBaud = 0\r\n"
      "RS485Baud = 7\r\n"
      "ViewFlag = 13\r\n"
      "\r\n"
      "[nodes]\r\n"
      "\tCAN 5 30 600 \"Left arm\"\r\n"
      "2 ff 360 5000 \"Grüner \\\"Greifer\\\"\"\r\n"
      "-3 0 -1 0 \"Odd\\u0020bus\"\r\n"
      "[program]\r\n"
      "1 0x012c0511   SendPWM   CAN Addr:05  PWM:30\r\n"
      "002 0x640009 SetCount Index:1 Value:100\r\n"
      "3 0X4\r\n"
      "004 0x00642251 SendPWM Addr:22 PWM:10\r\n"
      "005 0x0000052F End\r\n"
      "end";
  EXPECT_TRUE(ParseSetupFile(text) == SmallSetup());
}

// A quoted "" reads as an empty but non-null QString.
TEST(ParseSetupFile, AnEmptyQuotedTextIsNoNullText) {
  const TSetup read = ParseSetupFile(SetupFileText(WithNames({""})));
  EXPECT_FALSE(read.Nodes.at(0).NodeName.isNull());
  EXPECT_TRUE(read.Nodes.at(0).NodeName.isEmpty());
}

// ---------------------------------------------------------------------------
// Broken files

QByteArray Replaced(const char* from, const char* to) {
  // Replaces every occurrence; the check flags a from-text missing in SmallSetupText, which would
  // leave the file unbroken and test the wrong thing.
  QByteArray text(SmallSetupText);
  EXPECT_TRUE(text.contains(from)) << from;
  return text.replace(from, to);
}

QByteArray WithWords(int count) {
  QByteArray text(SmallSetupText);
  QByteArray lines;
  for (int i = 0; i < count; ++i)
    lines += QStringLiteral("%1  0x0000000F  End\n").arg(i + 1, 3, 10, QLatin1Char('0')).toUtf8();
  const int start = text.indexOf("001  ");
  const int end = text.indexOf("\nend\n");
  return text.replace(start, end - start, lines);
}

// Of all settings only Verify may be missing; any other missing one is refused, as MissingSetting
// shows.
TEST(ParseSetupFile, AFileWrittenBeforeTheVerifySettingStandsForVerifyOn) {
  TSetup expected = SmallSetup();
  expected.Config.Verify = true;
  EXPECT_TRUE(ParseSetupFile(Replaced("Verify = false\n", "")) == expected);
}

// Line is the 1-based line the error names, and What is the message without its "line N: " prefix.
struct TBrokenCase {
  const char* Name;
  QByteArray Text;
  int Line;
  QString What;
};

void PrintTo(const TBrokenCase& c, std::ostream* os) { *os << c.Name; }

class BrokenSetupFile : public testing::TestWithParam<TBrokenCase> {};

// Only ESetupFileError is caught, so any other exception fails the test as well, and a normal
// return fails through ADD_FAILURE.
TEST_P(BrokenSetupFile, IsRefusedNamingItsLine) {
  try {
    ParseSetupFile(GetParam().Text);
    ADD_FAILURE() << "no error";
  } catch (const ESetupFileError& e) {
    EXPECT_EQ(e.Line(), GetParam().Line);
    EXPECT_EQ(e.What(), GetParam().What);
    EXPECT_EQ(e.Message(), QStringLiteral("line %1: %2").arg(GetParam().Line).arg(GetParam().What));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Header, BrokenSetupFile,
    testing::Values(TBrokenCase{"Empty", "", 1, "the file is empty; a set-up file begins with 'korvane-setup 1'"},
                    TBrokenCase{"NotASetupFile", Replaced("korvane-setup 1", "servo 1"), 1,
                                "not a set-up file: the first line must be 'korvane-setup 1'"},
                    TBrokenCase{"CommentBeforeTheHeader", "# set-up\n" + QByteArray(SmallSetupText), 1,
                                "not a set-up file: the first line must be 'korvane-setup 1'"},
                    TBrokenCase{"WrongVersion", Replaced("korvane-setup 1", "korvane-setup 2"), 1,
                                "format version 2 is not supported; this program reads version 1"},
                    TBrokenCase{"MissingVersion", Replaced("korvane-setup 1", "korvane-setup"), 1,
                                "the format version is missing: expected 'korvane-setup 1'"}),
    [](const testing::TestParamInfo<TBrokenCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Settings, BrokenSetupFile,
    testing::Values(
        TBrokenCase{"UnknownSetting", Replaced("Pri = 999", "Priority = 999"), 11, "unknown setting 'Priority'"},
        TBrokenCase{"MissingSetting", Replaced("Pri = 999\n", ""), 17, "the setting Pri is missing from [settings]"},
        TBrokenCase{"SettingTwice", Replaced("CANBaud = 0", "Pri = 1"), 11,
                    "the setting Pri is given twice (first on line 9)"},
        TBrokenCase{"BaudOutOfRange", Replaced("RS485Baud = 7", "RS485Baud = 8"), 8,
                    "RS485Baud 8 is out of range 0 to 7"},
        TBrokenCase{"PriOutOfRange", Replaced("Pri = 999", "Pri = 1000"), 11, "Pri 1000 is out of range 0 to 999"},
        TBrokenCase{"FlagsBeyond32Bits", Replaced("ViewFlag = 13", "ViewFlag = 4294967295"), 7,
                    "ViewFlag 4294967295 is out of range -2147483648 to 2147483647"},
        TBrokenCase{"NotANumber", Replaced("CANBaud = 0", "CANBaud = 250k"), 9, "CANBaud '250k' is not a whole number"},
        TBrokenCase{"NotAFlag", Replaced("IsExtID = true", "IsExtID = 1"), 10, "IsExtID takes true or false, not '1'"},
        TBrokenCase{"UnquotedText", Replaced("\"COM3\"", "COM3"), 6, "COMPort takes a quoted text, as \"COM1\""},
        TBrokenCase{"TrailingText", Replaced("Pri = 999", "Pri = 999 # high"), 11,
                    "unexpected text '# high' after the value of Pri"},
        TBrokenCase{"NoEquals", Replaced("Pri = 999", "Pri 999"), 11, "expected a setting as 'name = value'"}),
    [](const testing::TestParamInfo<TBrokenCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Nodes, BrokenSetupFile,
    testing::Values(
        TBrokenCase{"DuplicateNode", Replaced("-3      00", "CAN     05"), 22,
                    "duplicate node: bus CAN address 05 is already on line 20"},
        TBrokenCase{"DuplicateByCode", Replaced("-3      00", "1 5"), 22,
                    "duplicate node: bus CAN address 05 is already on line 20"},
        TBrokenCase{"AddressOutOfRange", Replaced("RS485   FF", "RS485   100"), 21,
                    "address 100 is out of range 00 to FF"},
        TBrokenCase{"AddressNotHex", Replaced("RS485   FF", "RS485   0x1"), 21, "address '0x1' is not hexadecimal"},
        TBrokenCase{"BusCodeOutOfRange", Replaced("-3      00", "128 00"), 22,
                    "bus code 128 is out of range -128 to 127"},
        TBrokenCase{"UnknownBus", Replaced("-3      00", "USB 00"), 22,
                    "unknown bus 'USB' (CAN, RS485, CAN+485 or a bus code)"},
        TBrokenCase{"AngleOutOfRange", Replaced("     -1        0", " 2147483648 0"), 22,
                    "angle 2147483648 is out of range -2147483648 to 2147483647"},
        TBrokenCase{"NameMissing", Replaced("  \"Odd bus\"", ""), 22,
                    "expected a node as: bus address angle interval \"name\""},
        TBrokenCase{"NameUnquoted", Replaced("\"Odd bus\"", "Odd"), 22, "expected a quoted text here"},
        TBrokenCase{"NoClosingQuote", Replaced("\"Odd bus\"", "\"Odd bus"), 22, "the quoted text has no closing quote"},
        TBrokenCase{"UnknownEscape", Replaced("\"Odd bus\"", "\"Odd\\tbus\""), 22,
                    "unknown escape '\\t' in a quoted text (known: \\\", \\\\ and \\u with four hexadecimal digits)"},
        TBrokenCase{"ShortEscape", Replaced("\"Odd bus\"", "\"Odd\\u20\""), 22,
                    "unknown escape '\\u' in a quoted text (known: \\\", \\\\ and \\u with four hexadecimal digits)"}),
    [](const testing::TestParamInfo<TBrokenCase>& info) { return std::string(info.param.Name); });

INSTANTIATE_TEST_SUITE_P(
    Program, BrokenSetupFile,
    testing::Values(
        TBrokenCase{"UnknownInstruction", Replaced("002  0x00640009  SetCount", "002  0x00640009  Repeat"), 27,
                    "unknown instruction 'Repeat'"},
        TBrokenCase{"WordsDisagree", Replaced("PWM:30", "PWM:31"), 26,
                    "the words 'SendPWM CAN Addr:05 PWM:31' do not agree with the raw word 0x012C0511, which reads "
                    "'SendPWM CAN Addr:05 PWM:30'"},
        TBrokenCase{"WordsForNoInstruction", Replaced("003  0x00000004", "003  0x00000004  End"), 28,
                    "the words 'End' do not agree with the raw word 0x00000004, which names no instruction (type "
                    "code 4)"},
        TBrokenCase{"WordsMissing", Replaced("  SetCount Index:1 Value:100", ""), 27,
                    "the words of the instruction are missing: the raw word 0x00640009 reads 'SetCount Index:1 "
                    "Value:100'"},
        TBrokenCase{"EmptyBusNotSkipped", Replaced("SendPWM Addr:22", "SendPWM CAN Addr:22"), 29,
                    "the words 'SendPWM CAN Addr:22 PWM:10' do not agree with the raw word 0x00642251, which reads "
                    "'SendPWM Addr:22 PWM:10'"},
        TBrokenCase{"RawWordOutOfRange", Replaced("0x0000052F", "0x10000052F"), 30,
                    "the raw word 0x10000052F is out of range: it has more than 32 bits"},
        TBrokenCase{"RawWordNotHex", Replaced("0x0000052F", "1327"), 30,
                    "the raw word '1327' is not 0x followed by hexadecimal digits"},
        TBrokenCase{"RawWordMissing", Replaced("003  0x00000004", "003"), 28,
                    "expected an instruction as: number 0xRAWWORD words"},
        TBrokenCase{"NumberOutOfOrder", Replaced("003  0x00000004", "004  0x00000004"), 28,
                    "instruction number 004 is out of order: this is instruction 003"},
        TBrokenCase{"TooManyWords", WithWords(257), 282,
                    "more than 256 instructions; a program holds at most 256 words"}),
    [](const testing::TestParamInfo<TBrokenCase>& info) { return std::string(info.param.Name); });

TEST(ParseSetupFile, TakesAProgramOfAsManyWordsAsTheBoardHolds) {
  // 256 words are accepted, so the instruction limit is inclusive.
  EXPECT_EQ(ParseSetupFile(WithWords(MaxInsCount)).Words.size(), std::size_t(MaxInsCount));
}

INSTANTIATE_TEST_SUITE_P(
    Structure, BrokenSetupFile,
    testing::Values(
        TBrokenCase{"NoEndLine", Replaced("\nend\n", "\n"), 31,
                    "the file ends without the end line 'end': it is cut short"},
        TBrokenCase{"CutInTheProgram", QByteArray(SmallSetupText).left(QByteArray(SmallSetupText).indexOf("Value:10")),
                    27, "the line has no line end: the file is cut short"},
        TBrokenCase{"CutInTheEndLine", QByteArray(SmallSetupText).chopped(2), 32,
                    "the line has no line end: the file is cut short"},
        TBrokenCase{"CutAtALineEnd", QByteArray(SmallSetupText).left(QByteArray(SmallSetupText).indexOf("[nodes]")), 17,
                    "the file ends without the end line 'end': it is cut short"},
        TBrokenCase{"TextAfterTheEnd", QByteArray(SmallSetupText) + "# fine\nmore\n", 34, "text after the end line"},
        TBrokenCase{"SectionsOutOfOrder", Replaced("[nodes]", "[program]"), 18,
                    "'[program]' is out of place: expected [nodes] here"},
        TBrokenCase{"UnknownSection", Replaced("[nodes]", "[node]"), 18, "unknown section [node]"},
        TBrokenCase{"EndTooEarly", Replaced("[program]", "end"), 24, "'end' is out of place: expected [program] here"},
        TBrokenCase{"SettingBeforeTheSection", Replaced("[settings]\n", ""), 5, "expected [settings] here"},
        TBrokenCase{"NotUtf8", Replaced("Left arm", "Left \xFF arm"), 20, "the line is not UTF-8 text"},
        TBrokenCase{"ControlCharacter", Replaced("Left arm", "Left\x01 arm"), 20,
                    "the line holds the control character U+0001; write it as \\u0001 inside a quoted text"},
        TBrokenCase{"FirstErrorWins", Replaced("Pri = 999", "Pri = 1000").replace("PWM:30", "PWM:31"), 11,
                    "Pri 1000 is out of range 0 to 999"}),
    [](const testing::TestParamInfo<TBrokenCase>& info) { return std::string(info.param.Name); });

}  // namespace
