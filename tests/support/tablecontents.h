// What the three tables of a database file hold, without the engine's own
// keys (rowids, node IDs), so that two files or one file before and after a
// change can be compared. Nodes are ordered by their contents, the program
// by Index.
#pragma once

#include <QString>
#include <QVariant>
#include <QVector>
#include <ostream>

#include "sqlfile.h"

struct TTableContents {
  QVector<QVariantList> Config, Nodes, Ins;

  bool operator==(const TTableContents& o) const { return Config == o.Config && Nodes == o.Nodes && Ins == o.Ins; }
};

inline TTableContents TableContentsOf(TSqlFile& sql) {
  return {sql.Rows("SELECT * FROM ConfigTable", {"COMPort", "ViewFlag", "RS485Baud", "CANBaud", "IsExtID", "Pri",
                                                 "AutoStart", "AutoRpt", "PWMRpt", "MakePos"}),
          sql.Rows("SELECT * FROM NodeTable ORDER BY Channel, Addr, NodeName, Angle, Interv",
                   {"NodeName", "Channel", "Addr", "Angle", "Interv"}),
          sql.Rows("SELECT * FROM InsTable ORDER BY [Index]",
                   {"Index", "InsType", "Channel_CountIndex", "Addr_InsIndex", "PWM_Delay_Count"})};
}

inline TTableContents TableContentsOf(const QString& fileName) {
  TSqlFile sql(fileName);
  return TableContentsOf(sql);
}

inline void PrintTo(const TTableContents& t, std::ostream* os) {
  *os << t.Config.size() << " configuration rows, " << t.Nodes.size() << " nodes, " << t.Ins.size() << " words";
}
