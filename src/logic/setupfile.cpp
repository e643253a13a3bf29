/*
 * Writes a set-up (settings, nodes, instruction words) as a UTF-8 text file and reads it back. The
 * file holds a header with the format name and version, then the sections [settings], [nodes] and
 * [program] in that order, then an end line. SetupFileText builds the text line by line.
 * ParseSetupFile hands the bytes to a fresh TSetupReader, which decodes and checks each line,
 * follows the current section and throws ESetupFileError with the line's number at the first
 * fault. The SettingColumns table drives the writing, reading and comparing of every setting, and
 * ReadSetupText loads a device's bytes under a size limit.
 */
#include "setupfile.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <array>
#include <limits>
#include <map>
#include <utility>
#include <variant>

#include "bustext.h"
#include "instext.h"
#include "nodetexts.h"

// The first token of the header line; HeaderText joins it with SetupFormatVersion, and the reader
// wants both exactly.
const char* const SetupFormatName = "korvane-setup";

namespace {

const char* const SettingsSection = "[settings]";
const char* const NodesSection = "[nodes]";
const char* const ProgramSection = "[program]";
const char* const EndLine = "end";
const char* const NodeColumnsComment = "# bus, address (hexadecimal), angle, interval, name";
const char* const ProgramColumnsComment = "# number, raw word, the instruction as the list shows it";
// Only a mark at the very start of the file is dropped, before the bytes are split into lines.
const char* const Utf8Bom = "\xEF\xBB\xBF";

// The widest range a 32-bit field can take, for values the file format does not narrow further.
constexpr qint64 Int32Min = std::numeric_limits<std::int32_t>::min();
constexpr qint64 Int32Max = std::numeric_limits<std::int32_t>::max();
// The baud lists of the settings page have eight entries; the priority box
// takes up to three digits.
constexpr qint64 MaxBaudIndex = 7;
constexpr qint64 MaxPri = 999;
// A node's bus code and address go to the board as one byte each: the code
// signed, the address unsigned.
constexpr qint64 MinBusCode = std::numeric_limits<std::int8_t>::min();
// So codes run from -128 to 127 and addresses from 0 to 255, checked inclusively when reading.
constexpr qint64 MaxBusCode = std::numeric_limits<std::int8_t>::max();
constexpr qint64 MaxNodeAddr = 0xFF;
// Only codes 0 to 15 are looked up for a bus name, both when writing a node and when reading one.
constexpr int BusCodeCount = 16;
// The type codes tried when gathering the names that may open an instruction's words.
constexpr int InsTypeCount = 16;
// A 32-bit word in hexadecimal, zero-padded, so every raw word has the same width.
constexpr int RawWordDigits = 8;

// ---------------------------------------------------------------------------
// The settings: one entry per column of the configuration row.

using TTextField = QString TConfigStu::*;
using TFlagField = bool TConfigStu::*;
// Min and Max bound the value read from a file, both inclusive; writing does not check them.
struct TNumberField {
  std::int32_t TConfigStu::*Field;
  qint64 Min;
  qint64 Max;
};

// The variant picks how the setting is written, read and compared, through the member it points
// to.
struct TSettingColumn {
  const char* Name;  // the column of ConfigTable, and the setting's name in the file
  std::variant<TTextField, TNumberField, TFlagField> Field;
  // For a setting added after the format's first files: the value a file
  // without its line stands for. Every other setting must be there.
  const char* Missing = nullptr;
};

// In the table's column order. A column added to the row is one more entry.
const TSettingColumn SettingColumns[] = {
    {"COMPort", &TConfigStu::COMPort},
    {"ViewFlag", TNumberField{&TConfigStu::ViewFlag, Int32Min, Int32Max}},  // bits above 3 are kept as they are
    {"RS485Baud", TNumberField{&TConfigStu::RS485Baud, 0, MaxBaudIndex}},
    {"CANBaud", TNumberField{&TConfigStu::CANBaud, 0, MaxBaudIndex}},
    {"IsExtID", &TConfigStu::IsExtID},
    {"Pri", TNumberField{&TConfigStu::Pri, 0, MaxPri}},
    {"AutoStart", &TConfigStu::AutoStart},
    {"AutoRpt", &TConfigStu::AutoRpt},
    {"PWMRpt", &TConfigStu::PWMRpt},
    {"MakePos", &TConfigStu::MakePos},
    {"Verify", &TConfigStu::Verify, "true"},
};

// Merges the lambdas given to it into one visitor, so a single std::visit can handle each
// alternative of a setting's field.
template <class... F>
struct TOverload : F... {
  using F::operator()...;
};
template <class... F>
TOverload(F...) -> TOverload<F...>;

// Linear search by exact, case-sensitive name; an unknown name gives nullptr, which the reader
// turns into an error.
const TSettingColumn* FindSettingColumn(const QString& name) {
  for (const TSettingColumn& column : SettingColumns) {
    if (name == QLatin1String(column.Name)) return &column;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Texts of values

QString FlagText(bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); }

// Characters a reader could not see or tell apart from others: controls,
// format characters, separators other than the plain space, unassigned and
// private-use code points, unpaired surrogates.
bool NeedsEscape(char32_t c) {
  // The plain space is itself a space separator, so it is let through first; a no-break space or
  // any other blank is escaped.
  if (c == U' ') return false;
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
  }
}

// Four upper-case hexadecimal digits of a UTF-16 unit.
QString UnitHex(QChar unit) { return QStringLiteral("%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toUpper(); }

// Each UTF-16 unit gets its own escape, so a surrogate pair becomes two escapes that the reader,
// which also decodes unit by unit, joins again.
QString UnitEscape(QChar unit) { return QStringLiteral("\\u") + UnitHex(unit); }

QString QuotedText(const QString& text) {
  QString out = QStringLiteral("\"");
  for (int i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    // A pair is only a high surrogate directly followed by a low one; otherwise the unit is judged
    // alone.
    const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
    const char32_t code = pair ? QChar::surrogateToUcs4(c, text[i + 1]) : c.unicode();
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (NeedsEscape(code)) {
      out += UnitEscape(c);
      if (pair) out += UnitEscape(text[++i]);
    } else {
      out += c;
      if (pair) out += text[++i];
    }
  }
  return out + QLatin1Char('"');
}

// The setting's value as written after 'name =': text quoted and escaped, numbers in decimal,
// flags as true or false.
QString SettingText(const TSettingColumn& column, const TConfigStu& config) {
  return std::visit(TOverload{[&](TTextField field) { return QuotedText(config.*field); },
                              [&](const TNumberField& field) { return QString::number(config.*(field.Field)); },
                              [&](TFlagField field) { return FlagText(config.*field); }},
                    column.Field);
}

// The setting as a QVariant, so that two configurations compare through SetupSettingValues.
QVariant SettingValue(const TSettingColumn& column, const TConfigStu& config) {
  return std::visit(TOverload{[&](TTextField field) { return QVariant(config.*field); },
                              [&](const TNumberField& field) { return QVariant(config.*(field.Field)); },
                              [&](TFlagField field) { return QVariant(config.*field); }},
                    column.Field);
}

// The bus of a node: its name for the codes that have one, else the number.
QString NodeBusText(std::int32_t code) {
  // A code outside 0 to 15, or one whose name is empty, is written as its number: -3 gives "-3".
  const QString text = code >= 0 && code < BusCodeCount ? BusText(static_cast<unsigned>(code)) : QString();
  return text.isEmpty() ? QString::number(code) : text;
}

// The negative widths pad to the left, and the positive ones to the right, for a readable table;
// the reader splits on blanks, so the padding does not matter when reading.
QString NodeLine(const TNodeStu& node) {
  return QStringLiteral("%1 %2 %3 %4  %5")
      .arg(NodeBusText(node.Channel), -7)
      .arg(NodeAddrText(node.Addr), -4)
      .arg(node.Angle, 6)
      .arg(node.Interv, 8)
      .arg(QuotedText(node.NodeName));
}

// For example, a word of 0x1A is written as 0x0000001A.
QString RawWordText(const TInsStu& word) {
  return QStringLiteral("0x") + QStringLiteral("%1").arg(word.Word, RawWordDigits, 16, QLatin1Char('0')).toUpper();
}

// The words of the instruction list's columns, one blank between them; a
// column left empty (the bus of an unknown bus code) leaves no gap.
QString InstructionWords(const TInsStu& word) {
  // QString() compares equal to any empty text, so every empty column is removed before the join.
  QStringList texts = InsWordTexts(word);
  texts.removeAll(QString());
  return texts.join(QLatin1Char(' '));
}

QString InstructionLine(int row, const TInsStu& word) {
  const QString words = InstructionWords(word);
  // The row caption, two spaces, the raw word and, when there are any, two spaces and the words.
  const QString line = QStringLiteral("%1  %2").arg(InsRowCaption(row), RawWordText(word));
  return words.isEmpty() ? line : line + QStringLiteral("  ") + words;
}

// ---------------------------------------------------------------------------
// Reading

// The names that open the instruction list's rows ("SendPWM", "Delay", ...).
const QStringList& InstructionNames() {
  // Built once, on first use, from the first column text of a word made for each type code; types
  // with no texts add no name.
  static const QStringList names = [] {
    QStringList result;
    for (unsigned type = 0; type < InsTypeCount; ++type) {
      const QStringList texts = InsWordTexts(MakeInsWord(type));
      if (!texts.isEmpty()) result << texts.first();
    }
    return result;
  }();
  return names;
}

QString NormalizedWords(const QString& text) {
  // Runs of whitespace become one space and the ends are dropped, so a reader's spacing does not
  // matter when the words are compared.
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return text.split(blanks, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

bool IsWholeNumberText(const QString& text) {
  // An optional leading minus and digits only: "+5", " 5" and "" fail.
  static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
  return pattern.match(text).hasMatch();
}

bool IsHexText(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]+$"));
  return pattern.match(text).hasMatch();
}

QString RangeText(qint64 min, qint64 max) { return QStringLiteral("%1 to %2").arg(min).arg(max); }

// One line of the file with its number; parts of it are taken one by one.
class TLineReader {
 public:
  // Leading blanks are skipped at once, so the first Token or Quoted starts at the text.
  TLineReader(int number, QString text) : FNumber(number), FText(std::move(text)) { SkipBlanks(); }

  int Number() const { return FNumber; }
  // Never returns, so callers may fall through after it as if the branch had ended.
  [[noreturn]] void Fail(const QString& what) const { throw ESetupFileError(FNumber, what); }

  bool AtEnd() const { return FPos >= FText.size(); }
  QString Rest() const { return FText.mid(FPos); }

  // The next blank-separated token; empty at the end of the line.
  QString Token() {
    // At the end of the line this gives an empty token, which the callers' checks then reject as a
    // missing value.
    const int start = FPos;
    while (FPos < FText.size() && !FText[FPos].isSpace()) ++FPos;
    const QString token = FText.mid(start, FPos - start);
    SkipBlanks();
    return token;
  }

  // A quoted text at the current position, unescaped. An empty text is an
  // empty text, not a null one: the store would write a null as NULL.
  QString Quoted() {
    if (AtEnd() || FText[FPos] != QLatin1Char('"')) Fail(QStringLiteral("expected a quoted text here"));
    // Starts as a non-null empty text, so "" reads as empty rather than null.
    QString result = QString::fromLatin1("");
    for (int i = FPos + 1; i < FText.size(); ++i) {
      const QChar c = FText[i];
      if (c == QLatin1Char('"')) {
        FPos = i + 1;
        SkipBlanks();
        return result;
      }
      // A backslash as the line's last character adds nothing, and the loop then ends with the
      // quote unclosed.
      if (c != QLatin1Char('\\')) {
        result += c;
      } else if (i + 1 < FText.size()) {
        result += Escaped(i);
      }
    }
    Fail(QStringLiteral("the quoted text has no closing quote"));
  }

  // Whole-number texts in a range; `what` names the value in the message.
  qint64 WholeNumber(const QString& text, qint64 min, qint64 max, const QString& what) const {
    // The pattern check comes first, so signs or blanks are refused; toLongLong then fails only on
    // overflow, which is reported as out of range.
    if (!IsWholeNumberText(text)) Fail(QStringLiteral("%1 '%2' is not a whole number").arg(what, text));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok || value < min || value > max)
      Fail(QStringLiteral("%1 %2 is out of range %3").arg(what, text, RangeText(min, max)));
    return value;
  }

  void RequireEnd(const QString& what) const {
    if (!AtEnd()) Fail(QStringLiteral("unexpected text '%1' after %2").arg(Rest(), what));
  }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos].isSpace()) ++FPos;
  }

  // The character of the escape whose backslash is at i; i moves to its
  // last character.
  QChar Escaped(int& i) const {
    const QChar e = FText[++i];
    if (e == QLatin1Char('"') || e == QLatin1Char('\\')) return e;
    // Near the line's end fewer than four characters remain, which the size check catches.
    const QString hex = FText.mid(i + 1, 4);
    if (e == QLatin1Char('u') && hex.size() == 4 && IsHexText(hex)) {
      i += 4;
      return QChar(static_cast<char16_t>(hex.toUInt(nullptr, 16)));
    }
    Fail(QStringLiteral("unknown escape '\\%1' in a quoted text (known: \\\", \\\\ and \\u with four hexadecimal "
                        "digits)")
             .arg(e));
  }

  int FNumber;
  QString FText;
  int FPos = 0;
};

// In file order: SectionAfter steps through them by adding one.
enum class TSection { None, Settings, Nodes, Program, Done };

// One reader serves one read; its maps remember where each setting and node first appeared, for
// the duplicate messages.
class TSetupReader {
 public:
  TSetup Read(const QByteArray& bytes);

 private:
  QString LineText(int number, const QByteArray& bytes, bool terminated) const;
  void ReadHeader(const QString& text);
  void ReadLine(int number, const QString& text);
  void ReadSectionLine(TLineReader& line, const QString& text);
  void CloseSection(const TLineReader& line);
  void ReadSetting(TLineReader& line, const QString& text);
  void TakeSettingValue(const TSettingColumn& column, TLineReader& line);
  void ReadNode(TLineReader& line);
  std::int32_t TakeBus(TLineReader& line) const;
  std::int32_t TakeAddr(TLineReader& line) const;
  void ReadInstruction(TLineReader& line);
  void CheckWords(const TLineReader& line, const TInsStu& word, const QString& words) const;

  TSetup FSetup;
  TSection FSection = TSection::None;
  std::map<QString, int> FSettingLines;                             // setting name -> its line
  std::map<std::pair<std::int32_t, std::int32_t>, int> FNodeLines;  // bus and address -> the node's line
};

// The line that opens the part after the given one: the next section's name,
// or the end line after the program.
const char* NextMarker(TSection section) {
  // For Program and Done the next expected marker is the end line.
  switch (section) {
    case TSection::None: return SettingsSection;
    case TSection::Settings: return NodesSection;
    case TSection::Nodes: return ProgramSection;
    default: return EndLine;
  }
}

QString MarkerText(const char* marker) {
  // Compares pointers, not texts: the wording applies only to the EndLine constant that NextMarker
  // hands out.
  return marker == EndLine ? QStringLiteral("the end line '%1'").arg(QLatin1String(EndLine)) : QLatin1String(marker);
}

// Never called on Done, since ReadLine fails on text after the end line.
TSection SectionAfter(TSection section) { return static_cast<TSection>(static_cast<int>(section) + 1); }

QString HeaderText() { return QStringLiteral("%1 %2").arg(QLatin1String(SetupFormatName)).arg(SetupFormatVersion); }

TSetup TSetupReader::Read(const QByteArray& bytes) {
  // A byte-order mark is dropped only from the file's start.
  const QByteArray text = bytes.startsWith(Utf8Bom) ? bytes.mid(3) : bytes;
  // A file ending in '\n' leaves an empty last piece: "a\nb\n" splits into "a", "b" and "", so two
  // lines remain, both ending properly.
  QList<QByteArray> lines = text.split('\n');
  const bool lastTerminated = lines.last().isEmpty();
  if (lastTerminated) lines.removeLast();
  // An empty file (or only a byte-order mark) splits into one empty piece, which the step above
  // removes.
  if (lines.isEmpty())
    throw ESetupFileError(1, QStringLiteral("the file is empty; a set-up file begins with '%1'").arg(HeaderText()));
  for (int i = 0; i < lines.size(); ++i) {
    const int number = i + 1;
    // Every line but the last was followed by '\n'; the last only when the file ended with one.
    const bool terminated = i + 1 < lines.size() || lastTerminated;
    const QString lineText = LineText(number, lines[i], terminated);
    if (number == 1) {
      ReadHeader(lineText);
    } else {
      ReadLine(number, lineText);
    }
  }
  // The error names the last line, since the file stops there without reaching the end line.
  if (FSection != TSection::Done)
    throw ESetupFileError(
        static_cast<int>(lines.size()),
        QStringLiteral("the file ends without the end line '%1': it is cut short").arg(QLatin1String(EndLine)));
  return FSetup;
}

// The line as text, without its line end (a carriage return before it
// included). A last line without its line end is a cut line, unless the
// file is complete with it.
QString TSetupReader::LineText(int number, const QByteArray& bytes, bool terminated) const {
  // The flag keeps a byte-order mark at a line's start as a character instead of silently dropping
  // it.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  // A carriage return before the '\n' is dropped, so files with CRLF line ends read the same.
  QString text = decoder.decode(bytes.endsWith('\r') ? bytes.chopped(1) : bytes);
  if (decoder.hasError()) throw ESetupFileError(number, QStringLiteral("the line is not UTF-8 text"));
  for (const QChar c : text) {
    // Tab is the only control character allowed raw; other C0 controls and DEL must be escaped
    // inside quotes.
    if (c != QLatin1Char('\t') && (c.unicode() < 0x20 || c.unicode() == 0x7F))
      throw ESetupFileError(number, QStringLiteral("the line holds the control character U+%1; write it as \\u%1 "
                                                   "inside a quoted text")
                                        .arg(UnitHex(c)));
  }
  // Checked before this line is read, so while the end line is being read the section is still
  // Program; a missing final line end is accepted on the end line and after it.
  const bool completesTheFile =
      FSection == TSection::Done || (FSection == TSection::Program && text.trimmed() == QLatin1String(EndLine));
  if (!terminated && !completesTheFile)
    throw ESetupFileError(number, QStringLiteral("the line has no line end: the file is cut short"));
  return text;
}

// The version is compared as text against the number written in decimal, so "01" is refused.
void TSetupReader::ReadHeader(const QString& text) {
  TLineReader line(1, text);
  const QString name = line.Token();
  if (name != QLatin1String(SetupFormatName))
    line.Fail(QStringLiteral("not a set-up file: the first line must be '%1'").arg(HeaderText()));
  const QString version = line.Token();
  if (version.isEmpty()) line.Fail(QStringLiteral("the format version is missing: expected '%1'").arg(HeaderText()));
  if (version != QString::number(SetupFormatVersion))
    line.Fail(QStringLiteral("format version %1 is not supported; this program reads version %2")
                  .arg(version, QString::number(SetupFormatVersion)));
  line.RequireEnd(QStringLiteral("the version"));
}

void TSetupReader::ReadLine(int number, const QString& rawText) {
  const QString text = rawText.trimmed();
  // Trimmed first, so indented comments and blank lines are skipped everywhere, even after the end
  // line.
  if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) return;
  TLineReader line(number, text);
  if (FSection == TSection::Done) line.Fail(QStringLiteral("text after the end line"));
  // A line opening with '[' or the end line is always a marker, even in the middle of a section.
  if (text.startsWith(QLatin1Char('[')) || text == QLatin1String(EndLine)) return ReadSectionLine(line, text);
  switch (FSection) {
    case TSection::Settings: return ReadSetting(line, text);
    case TSection::Nodes: return ReadNode(line);
    case TSection::Program: return ReadInstruction(line);
    // Reached only before [settings], where no content line may appear.
    default: line.Fail(QStringLiteral("expected %1 here").arg(MarkerText(NextMarker(FSection))));
  }
}

// The sections come in a fixed order, each once, and the end line follows
// the last.
void TSetupReader::ReadSectionLine(TLineReader& line, const QString& text) {
  const char* const expected = NextMarker(FSection);
  // A known marker in the wrong place gets its own message: a second [nodes], for example, is met
  // where [program] is expected.
  if (text != QLatin1String(expected)) {
    const QStringList known = {SettingsSection, NodesSection, ProgramSection, EndLine};
    if (!known.contains(text)) line.Fail(QStringLiteral("unknown section %1").arg(text));
    line.Fail(QStringLiteral("'%1' is out of place: expected %2 here").arg(text, MarkerText(expected)));
  }
  // The section is closed before FSection moves on, as CloseSection checks which section is
  // ending.
  CloseSection(line);
  FSection = SectionAfter(FSection);
}

void TSetupReader::CloseSection(const TLineReader& line) {
  // Only the settings section has anything to complete when it closes.
  if (FSection != TSection::Settings) return;
  for (const TSettingColumn& column : SettingColumns) {
    if (FSettingLines.count(QLatin1String(column.Name)) != 0) continue;
    if (column.Missing == nullptr)
      line.Fail(QStringLiteral("the setting %1 is missing from %2").arg(column.Name, SettingsSection));
    // A missing setting's default value goes through the same parsing as a file value; any error
    // is reported on the line that closed the section.
    TLineReader value(line.Number(), QLatin1String(column.Missing));
    TakeSettingValue(column, value);
  }
}

void TSetupReader::ReadSetting(TLineReader& line, const QString& text) {
  // The split is at the first '=', so a quoted value may itself hold '='.
  const int equals = text.indexOf(QLatin1Char('='));
  if (equals < 0) line.Fail(QStringLiteral("expected a setting as 'name = value'"));
  const QString name = text.left(equals).trimmed();
  const TSettingColumn* column = FindSettingColumn(name);
  if (column == nullptr) line.Fail(QStringLiteral("unknown setting '%1'").arg(name));
  // Checked only once the name is known; emplace keeps the first line, which the message quotes.
  const auto [seen, added] = FSettingLines.emplace(name, line.Number());
  if (!added) line.Fail(QStringLiteral("the setting %1 is given twice (first on line %2)").arg(name).arg(seen->second));
  TLineReader value(line.Number(), text.mid(equals + 1));
  TakeSettingValue(*column, value);
}

void TSetupReader::TakeSettingValue(const TSettingColumn& column, TLineReader& line) {
  const QString name = QLatin1String(column.Name);
  TConfigStu& config = FSetup.Config;
  std::visit(TOverload{[&](TTextField field) {
                         // A text setting must begin with a quote; a bare word is refused here
                         // rather than as an unclosed quote.
                         if (line.AtEnd() || !line.Rest().startsWith(QLatin1Char('"')))
                           line.Fail(QStringLiteral("%1 takes a quoted text, as \"COM1\"").arg(name));
                         config.*field = line.Quoted();
                       },
                       [&](const TNumberField& field) {
                         // An empty token fails the whole-number pattern; text after the number is
                         // caught by RequireEnd.
                         config.*(field.Field) =
                             static_cast<std::int32_t>(line.WholeNumber(line.Token(), field.Min, field.Max, name));
                       },
                       [&](TFlagField field) {
                         const QString text = line.Token();
                         if (text != FlagText(true) && text != FlagText(false))
                           line.Fail(QStringLiteral("%1 takes true or false, not '%2'").arg(name, text));
                         // Only lower-case true and false are accepted, as FlagText writes them.
                         config.*field = text == FlagText(true);
                       }},
             column.Field);
  line.RequireEnd(QStringLiteral("the value of %1").arg(name));
}

void TSetupReader::ReadNode(TLineReader& line) {
  TNodeStu node;
  node.Channel = TakeBus(line);
  node.Addr = TakeAddr(line);
  // Both tokens are taken before checking, so a short line yields empty tokens; AtEnd then reports
  // the missing name before any number is judged.
  const QString angle = line.Token();
  const QString interv = line.Token();
  if (line.AtEnd()) line.Fail(QStringLiteral("expected a node as: bus address angle interval \"name\""));
  node.Angle = static_cast<std::int32_t>(line.WholeNumber(angle, Int32Min, Int32Max, QStringLiteral("angle")));
  node.Interv = static_cast<std::int32_t>(line.WholeNumber(interv, Int32Min, Int32Max, QStringLiteral("interval")));
  node.NodeName = line.Quoted();
  line.RequireEnd(QStringLiteral("the node's name"));
  // Nodes are keyed by their parsed bus code and address, so "CAN 1f" and "CAN 1F" count as the
  // same node.
  const auto [seen, added] = FNodeLines.emplace(std::make_pair(node.Channel, node.Addr), line.Number());
  if (!added)
    line.Fail(QStringLiteral("duplicate node: bus %1 address %2 is already on line %3")
                  .arg(NodeBusText(node.Channel), NodeAddrText(node.Addr))
                  .arg(seen->second));
  FSetup.Nodes.push_back(node);
}

std::int32_t TSetupReader::TakeBus(TLineReader& line) const {
  const QString text = line.Token();
  for (unsigned code = 0; code < BusCodeCount; ++code) {
    // Names are tried first; the non-empty test keeps an empty token from matching a code that has
    // no name.
    if (!text.isEmpty() && text == BusText(code)) return static_cast<std::int32_t>(code);
  }
  if (!IsWholeNumberText(text))
    line.Fail(QStringLiteral("unknown bus '%1' (CAN, RS485, CAN+485 or a bus code)").arg(text));
  // The numeric range covers the named codes too, so a named bus may also be written by its
  // number.
  return static_cast<std::int32_t>(line.WholeNumber(text, MinBusCode, MaxBusCode, QStringLiteral("bus code")));
}

std::int32_t TSetupReader::TakeAddr(TLineReader& line) const {
  const QString text = line.Token();
  // No 0x prefix here, and an empty token fails; toULongLong only fails on overflow, which reads
  // as out of range.
  if (!IsHexText(text)) line.Fail(QStringLiteral("address '%1' is not hexadecimal").arg(text));
  bool ok = false;
  const qulonglong value = text.toULongLong(&ok, 16);
  if (!ok || value > MaxNodeAddr)
    line.Fail(QStringLiteral("address %1 is out of range 00 to %2").arg(text, NodeAddrText(MaxNodeAddr)));
  return static_cast<std::int32_t>(value);
}

void TSetupReader::ReadInstruction(TLineReader& line) {
  // Checked before parsing, so the first line past the limit is the one reported.
  if (FSetup.Words.size() >= MaxInsCount)
    line.Fail(QStringLiteral("more than %1 instructions; a program holds at most %1 words").arg(MaxInsCount));
  const int row = static_cast<int>(FSetup.Words.size());
  const QString number = line.Token();
  const QString raw = line.Token();
  if (!IsWholeNumberText(number) || raw.isEmpty())
    line.Fail(QStringLiteral("expected an instruction as: number 0xRAWWORD words"));
  // Instructions are numbered from 1 without gaps; the message names the caption the row should
  // carry.
  if (number.toLongLong() != row + 1)
    line.Fail(QStringLiteral("instruction number %1 is out of order: this is instruction %2")
                  .arg(number, InsRowCaption(row)));
  // The prefix may be 0x or 0X, followed by at least one hexadecimal digit.
  if (!raw.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) || !IsHexText(raw.mid(2)))
    line.Fail(QStringLiteral("the raw word '%1' is not 0x followed by hexadecimal digits").arg(raw));
  bool ok = false;
  const qulonglong value = raw.mid(2).toULongLong(&ok, 16);
  // A value of 0x1FFFFFFFF, with 33 bits, is refused.
  if (!ok || value > std::numeric_limits<std::uint32_t>::max())
    line.Fail(QStringLiteral("the raw word %1 is out of range: it has more than 32 bits").arg(raw));
  TInsStu word;
  word.Word = static_cast<std::uint32_t>(value);
  CheckWords(line, word, NormalizedWords(line.Rest()));
  FSetup.Words.push_back(word);
}

// The raw word is what is stored; the words beside it are there for the
// reader and must say the same.
void TSetupReader::CheckWords(const TLineReader& line, const TInsStu& word, const QString& words) const {
  // The first word is checked against the known names first, for a clearer message than a
  // mismatch.
  const QString name = words.section(QLatin1Char(' '), 0, 0);
  if (!name.isEmpty() && !InstructionNames().contains(name))
    line.Fail(QStringLiteral("unknown instruction '%1'").arg(name));
  const QString expected = InstructionWords(word);
  // The words must equal the expected texts after spacing is normalized; the raw word alone is
  // what gets stored.
  if (words == expected) return;
  if (words.isEmpty())
    line.Fail(QStringLiteral("the words of the instruction are missing: the raw word %1 reads '%2'")
                  .arg(RawWordText(word), expected));
  // When the raw word's type has no texts, the message gives its type code instead.
  const QString reading = expected.isEmpty() ? QStringLiteral("names no instruction (type code %1)").arg(word.InsType())
                                             : QStringLiteral("reads '%1'").arg(expected);
  line.Fail(QStringLiteral("the words '%1' do not agree with the raw word %2, which %3")
                .arg(words, RawWordText(word), reading));
}

// Compares only the fields the file holds, so a node that went through the file compares equal to
// the node that was written.
bool SameNode(const TNodeStu& a, const TNodeStu& b) {
  return a.NodeName == b.NodeName && a.Channel == b.Channel && a.Addr == b.Addr && a.Angle == b.Angle &&
         a.Interv == b.Interv;
}

}  // namespace

bool TSetup::operator==(const TSetup& o) const {
  // Settings compare through the table's columns alone; nodes and words compare in order.
  return SetupSettingValues(Config) == SetupSettingValues(o.Config) &&
         std::equal(Nodes.begin(), Nodes.end(), o.Nodes.begin(), o.Nodes.end(), SameNode) && Words == o.Words;
}

// Name and value pairs in the table's column order.
QVector<QPair<QString, QVariant>> SetupSettingValues(const TConfigStu& config) {
  QVector<QPair<QString, QVariant>> values;
  for (const TSettingColumn& column : SettingColumns)
    values.append({QLatin1String(column.Name), SettingValue(column, config)});
  return values;
}

QByteArray SetupFileText(const TSetup& setup) {
  QStringList lines = {HeaderText(),
                       QStringLiteral("# Set-up of the communication servo demo: settings, nodes and program."),
                       QStringLiteral("# The raw word of an instruction is what is stored; its words must read the "
                                      "same."),
                       QString(), QLatin1String(SettingsSection)};
  for (const TSettingColumn& column : SettingColumns)
    lines << QStringLiteral("%1 = %2").arg(QLatin1String(column.Name), SettingText(column, setup.Config));
  lines << QString() << QLatin1String(NodesSection) << QLatin1String(NodeColumnsComment);
  for (const TNodeStu& node : setup.Nodes) lines << NodeLine(node);
  lines << QString() << QLatin1String(ProgramSection) << QLatin1String(ProgramColumnsComment);
  for (std::size_t i = 0; i < setup.Words.size(); ++i) lines << InstructionLine(static_cast<int>(i), setup.Words[i]);
  lines << QString() << QLatin1String(EndLine);
  // A final '\n' ends the end line too; the text is UTF-8 with no byte-order mark.
  return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray ReadSetupText(QIODevice& source) {
  QByteArray text;
  // The source is read in blocks of 64 KiB until a read returns nothing.
  std::array<char, 65536> chunk;
  for (;;) {
    const qint64 got = source.read(chunk.data(), static_cast<qint64>(chunk.size()));
    // A negative count is a read error; its text comes from the device.
    if (got < 0) throw Exception(QStringLiteral("cannot read: ") + source.errorString());
    if (got == 0) return text;
    text.append(chunk.data(), static_cast<int>(got));
    // Checked after each append, so at most one block past the limit is read before giving up.
    if (text.size() > MaxSetupFileSize)
      throw Exception(QStringLiteral("larger than %1 bytes; no set-up file is that large").arg(MaxSetupFileSize));
  }
}

// A fresh reader per call, so no section or duplicate state carries over between files.
TSetup ParseSetupFile(const QByteArray& text) { return TSetupReader().Read(text); }
