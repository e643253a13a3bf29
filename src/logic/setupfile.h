// Set-up files: the settings of the configuration row, the node list and the
// instruction program as a UTF-8 text that a person reads, keeps under
// version control and diffs line by line, and that reads back to the same
// set-up.
//
//   korvane-setup 1
//   # comment lines and blank lines may stand anywhere after the first line
//   [settings]
//   COMPort = "COM1"             one setting a line, by its column name
//   ...
//   [nodes]
//   CAN      01        30    600  "Shoulder"
//                                 bus, address (hexadecimal), angle,
//                                 interval, quoted name
//   [program]
//   001  0x012C0511  SendPWM CAN Addr:05 PWM:30
//                                 number, raw word, the words the
//                                 instruction list shows
//   end
//
// The raw word is what is stored; the words beside it must read the same or
// the line is refused. Quoted texts escape '"' as \", '\' as \\ and any
// character that does not print as \uXXXX (one UTF-16 unit, four
// hexadecimal digits); everything else, non-ASCII letters included, is
// written as it is.
#pragma once

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>
#include <vector>

#include "exception.h"
#include "insword.h"
#include "records.h"

class QIODevice;

// The first line of every set-up file: the format's name and its version.
extern const char* const SetupFormatName;
constexpr int SetupFormatVersion = 1;

// A set-up file is far smaller than this (256 words and hundreds of nodes
// take some tens of kilobytes); larger input is refused unread.
constexpr int MaxSetupFileSize = 1 << 20;

struct TSetup {
  TConfigStu Config;            // WaveKind lasts for a run and is no part of a set-up
  std::vector<TNodeStu> Nodes;  // the IDs are the database's and no part of a set-up
  std::vector<TInsStu> Words;   // at most MaxInsCount

  bool operator==(const TSetup& o) const;
};

// What is wrong with a set-up file, and on which line (1-based).
class ESetupFileError : public Exception {
 public:
  ESetupFileError(int line, const QString& what)
      : Exception(QStringLiteral("line %1: %2").arg(line).arg(what)), FLine(line), FWhat(what) {}
  int Line() const { return FLine; }
  const QString& What() const { return FWhat; }

 private:
  int FLine;
  QString FWhat;
};

// The settings of a set-up as column name and value of the configuration
// row, in the table's column order, with the kinds the store writes (text,
// 32-bit integer, boolean).
QVector<QPair<QString, QVariant>> SetupSettingValues(const TConfigStu& config);

// The whole of a set-up file from `source`, open for reading. Raises an
// Exception "cannot read: <reason>" when it cannot be read, and refuses a
// source larger than MaxSetupFileSize without reading it all.
QByteArray ReadSetupText(QIODevice& source);

// The set-up file of a set-up. The same set-up always gives the same bytes.
QByteArray SetupFileText(const TSetup& setup);

// Reads a set-up file. Every line is checked; the first thing wrong, in line
// order, is raised as ESetupFileError naming its line: a missing or unknown
// format or version, an unknown, repeated or missing setting, a value out of
// range, a node whose bus and address an earlier node has, more than
// MaxInsCount instructions, an unknown instruction, words that do not read
// as their raw word, a file cut short (no end line, a last line without its
// line end), text that is not UTF-8 or holds control characters. Verify,
// added after the first files, may be left out and then stands for true.
TSetup ParseSetupFile(const QByteArray& text);
