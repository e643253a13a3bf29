/*
 * Opens a run file for reading only, checks that it is a run file of a format this code reads, and
 * loads its Run row, node list and events while constructing; series, point counts and points are
 * read later through four statements prepared once in TStatements. The constructor's order
 * matters: CheckRunFile sets FFormat, which ReadEvents needs, and the statements are prepared
 * last. Each read steps its shared statement and resets it on every exit, so the next call starts
 * from the first row; an engine failure met while stepping is reported as a damaged file.
 */
#include "runreader.h"

#include <QFileInfo>
#include <limits>

namespace {

// Resets a statement when a read ends, however it ends, so that the file is
// not held in a read transaction.
class TResetWhenDone {
 public:
  explicit TResetWhenDone(TSqlStatement& statement) : FStatement(statement) {}
  // Runs on a normal return and also when NextRow or a visit callback throws, so a statement never
  // stays mid-read.
  ~TResetWhenDone() { FStatement.Reset(); }
  TResetWhenDone(const TResetWhenDone&) = delete;
  TResetWhenDone& operator=(const TResetWhenDone&) = delete;

 private:
  TSqlStatement& FStatement;
};

// An INTEGER cell holds a raw value turned into the kind's value by ValueOfRaw; any other non-NULL
// cell is read as a real.
double ValueAt(const TSqlStatement& row, int column, std::int32_t kind) {
  if (row.IsInteger(column)) return ValueOfRaw(kind, row.Int(column));
  if (row.IsNull(column)) return std::numeric_limits<double>::quiet_NaN();  // SQLite keeps NaN as NULL
  return row.Real(column);
}

std::int32_t Int32At(const TSqlStatement& row, int column) { return static_cast<std::int32_t>(row.Int(column)); }

ERunFileError Damaged(const ERunFileError& e) {
  return ERunFileError(QStringLiteral("damaged run file: ") + e.Message());
}

// The next row of a read; a failure of the engine there means damage.
bool NextRow(TSqlStatement& row) {
  try {
    return row.Step();
  } catch (const ERunFileError& e) {
    // Step has already reset the statement; only the message changes, gaining the damaged prefix.
    throw Damaged(e);
  }
}

}  // namespace

struct TRunReader::TStatements {
  // Prepared once for the reader's lifetime; coalesce makes PointCount 0 rather than NULL when
  // Series has no rows, and SeriesPoints takes the key and the time bounds as ?1 to ?5.
  explicit TStatements(TSqlConnection& db)
      : SeriesList(db, "SELECT Bus, Addr, Kind, Points, FirstTime, LastTime FROM Series ORDER BY Bus, Addr, Kind"),
        PointCount(db, "SELECT coalesce(sum(Points), 0) FROM Series"),
        SeriesPoints(db,
                     "SELECT RunMs, Raw FROM Point WHERE Bus = ?1 AND Addr = ?2 AND Kind = ?3 "
                     "AND RunMs BETWEEN ?4 AND ?5 ORDER BY RunMs, Seq"),
        AllPoints(db, "SELECT Bus, Addr, Kind, RunMs, Raw FROM Point ORDER BY Bus, Addr, Kind, RunMs, Seq") {}
  TSqlStatement SeriesList;
  TSqlStatement PointCount;
  TSqlStatement SeriesPoints;
  TSqlStatement AllPoints;
};

TRunReader::TRunReader(const QString& fileName) : FFileName(fileName) {
  const QFileInfo info(fileName);
  // Checked before opening, so a wrong path gets a plain message instead of the engine's.
  if (!info.exists()) throw ERunFileError(QStringLiteral("no such file"));
  if (!info.isFile()) throw ERunFileError(QStringLiteral("not a file"));
  // A file without a log beside it is a run that ended (or one whose killed
  // writer's log was merged since): nothing writes it any more.
  const bool hasLog = QFileInfo::exists(fileName + QStringLiteral("-wal"));
  FDb = std::make_unique<TSqlConnection>(fileName, hasLog ? TSqlConnection::ReadOnly : TSqlConnection::Unchanging);
  // Outside the try, so a file that is no run file is not called damaged.
  CheckRunFile();
  try {
    ReadRunRow();
    ReadNodes();
    ReadEvents();
    // Preparing fails when a table or column is missing, which then also counts as damage.
    FStatements = std::make_unique<TStatements>(*FDb);
  } catch (const ERunFileError& e) {
    throw Damaged(e);
  }
}

TRunReader::~TRunReader() = default;

void TRunReader::CheckRunFile() {
  std::int64_t id = 0, format = 0;
  try {
    id = FDb->IntValue("PRAGMA application_id");
    format = FDb->IntValue("PRAGMA user_version");
  } catch (const ERunFileError& e) {
    throw ERunFileError(QStringLiteral("not a run file (%1)").arg(e.Message()));
  }
  if (id != RunFileApplicationId) throw ERunFileError(QStringLiteral("not a run file"));
  if (format > RunFileFormat)
    throw ERunFileError(QStringLiteral("a run file of a newer format (%1); this program reads format %2")
                            .arg(format)
                            .arg(RunFileFormat));
  FFormat = format;
}

void TRunReader::ReadRunRow() {
  TSqlStatement row(*FDb,
                    "SELECT StartTime, EndTime, Ended, DroppedPoints, COMPort, ViewFlag, RS485Baud, CANBaud, Pri, "
                    "IsExtID, AutoStart, AutoRpt, PWMRpt, MakePos, InsCount FROM Run");
  // Exactly one Run row is required: none fails here, a second one fails at the last Step; flag
  // columns count as true when nonzero.
  if (!row.Step()) throw ERunFileError(QStringLiteral("no Run row"));
  TRunInfo& info = FRun.Info;
  info.StartTime = row.Int(0);
  FRun.EndTime = row.Int(1);
  FRun.Ended = row.Int(2) != 0;
  FRun.DroppedPoints = row.Int(3);
  TConfigStu& c = info.Config;
  c.COMPort = row.Text(4);
  c.ViewFlag = Int32At(row, 5);
  c.RS485Baud = Int32At(row, 6);
  c.CANBaud = Int32At(row, 7);
  c.Pri = Int32At(row, 8);
  c.IsExtID = row.Int(9) != 0;
  c.AutoStart = row.Int(10) != 0;
  c.AutoRpt = row.Int(11) != 0;
  c.PWMRpt = row.Int(12) != 0;
  c.MakePos = row.Int(13) != 0;
  info.InsCount = Int32At(row, 14);
  if (row.Step()) throw ERunFileError(QStringLiteral("more than one Run row"));
}

void TRunReader::ReadNodes() {
  // Position gives the list order; an empty Node table leaves Nodes empty.
  TSqlStatement row(*FDb, "SELECT NodeName, Channel, Addr, Angle, Interv FROM Node ORDER BY Position");
  while (row.Step())
    FRun.Info.Nodes.push_back(
        MakeNode(row.Text(0), Int32At(row, 1), Int32At(row, 2), Int32At(row, 3), Int32At(row, 4)));
}

void TRunReader::ReadEvents() {
  // Files older than RunFileFormatWithEvents have no Event table, so FEvents stays empty.
  if (FFormat < RunFileFormatWithEvents) return;
  // Limit is quoted because it is an SQL keyword; rowid keeps events of the same time in insert
  // order.
  TSqlStatement row(*FDb,
                    "SELECT Time, Bus, Addr, NodeName, Kind, Value, \"Limit\", Text FROM Event ORDER BY Time, rowid");
  while (row.Step())
    FEvents.push_back({row.Int(0), Int32At(row, 1), Int32At(row, 2), row.Text(3), row.Text(4), row.Real(5), row.Real(6),
                       row.Text(7)});
}

std::vector<TRunSeries> TRunReader::Series() const {
  TSqlStatement& row = FStatements->SeriesList;
  const TResetWhenDone reset(row);
  std::vector<TRunSeries> series;
  while (NextRow(row))
    series.push_back({{Int32At(row, 0), Int32At(row, 1), Int32At(row, 2)}, row.Int(3), row.Int(4), row.Int(5)});
  return series;
}

std::int64_t TRunReader::PointCount() const {
  TSqlStatement& row = FStatements->PointCount;
  const TResetWhenDone reset(row);
  // No row at all gives 0 as well.
  return NextRow(row) ? row.Int(0) : 0;
}

void TRunReader::ReadSeries(const TRunSeriesKey& series, std::int64_t from, std::int64_t to,
                            const std::function<void(std::int64_t time, double value)>& visit) const {
  const std::int64_t start = FRun.Info.StartTime;
  TSqlStatement& row = FStatements->SeriesPoints;
  const TResetWhenDone reset(row);
  // All five parameters are bound on every call because a reset keeps the previous ones; BETWEEN
  // includes both ends, and a from after to matches no rows.
  row.Bind(1, std::int64_t{series.Bus});
  row.Bind(2, std::int64_t{series.Addr});
  row.Bind(3, std::int64_t{series.Kind});
  row.Bind(4, RunMsOfTime(from, start));
  row.Bind(5, RunMsOfTime(to, start));
  while (NextRow(row)) visit(TimeOfRunMs(row.Int(0), start), ValueAt(row, 1, series.Kind));
}

// Streams every point in one pass of AllPoints, turning each stored time back with the run's start
// time and each value by its own row's kind.
void TRunReader::ReadAll(const std::function<void(const TRunPoint& point)>& visit) const {
  const std::int64_t start = FRun.Info.StartTime;
  TSqlStatement& row = FStatements->AllPoints;
  const TResetWhenDone reset(row);
  while (NextRow(row)) {
    const TRunSeriesKey key{Int32At(row, 0), Int32At(row, 1), Int32At(row, 2)};
    visit({TimeOfRunMs(row.Int(3), start), ValueAt(row, 4, key.Kind), key});
  }
}
