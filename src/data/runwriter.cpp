#include "runwriter.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <iterator>

namespace {

constexpr int MaxNameTries = 1000;

// Each commit reaches the disk before the next batch is taken (FULL), so a
// cut power loses no more than a killed program: the batch being written.
const char* const OpenPragmas = "PRAGMA synchronous = FULL";

// The points of a series lie on pages of their own, but the pages of the
// series being recorded together interleave on the disk: larger pages mean
// fewer places to read a span of one series from (a 30-second span of a
// series at full rate is some 540 kB: about 35 pages of 16 kB). The file
// stays as small as with 4 kB pages; the log takes about twice the writes
// (1.6 MB/s at 10,000 values a second, where 4 kB pages take 0.7 MB/s).
const char* const PageSizePragma = "PRAGMA page_size = 16384";

// The file is in WAL mode before it gets its name and stays in it: a change
// of the journal mode goes through a rollback journal, and a kill in the
// middle of one would leave a file that only a writer can open.
const char* const WalPragma = "PRAGMA journal_mode = WAL";

void MakeFolder(const QString& folder) {
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
    throw ERunFileError(QStringLiteral("cannot make the folder %1").arg(folder));
}

// An empty file of a name of its own in the folder; SQLite takes an empty
// file as an empty database.
QString NewTemporaryFile(const QString& folder) {
  QTemporaryFile file(folder + QStringLiteral("/.run-XXXXXX.sqlite-new"));
  file.setAutoRemove(false);
  if (!file.open())
    throw ERunFileError(QStringLiteral("cannot create a file in %1: %2").arg(folder, file.errorString()));
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  return file.fileName();
}

void InsertRun(TSqlConnection& db, const TRunInfo& info) {
  TSqlStatement run(db,
                    "INSERT INTO Run (StartTime, EndTime, Ended, DroppedPoints, COMPort, ViewFlag, RS485Baud, CANBaud, "
                    "Pri, IsExtID, AutoStart, AutoRpt, PWMRpt, MakePos, InsCount) "
                    "VALUES (?1, ?1, 0, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  const TConfigStu& c = info.Config;
  run.Bind(1, info.StartTime);
  run.Bind(2, c.COMPort);
  const std::int64_t values[] = {c.ViewFlag,  c.RS485Baud, c.CANBaud, c.Pri,     c.IsExtID,
                                 c.AutoStart, c.AutoRpt,   c.PWMRpt,  c.MakePos, info.InsCount};
  for (std::size_t i = 0; i < std::size(values); ++i) run.Bind(static_cast<int>(i) + 3, values[i]);
  run.Run();
}

void InsertNodes(TSqlConnection& db, const std::vector<TNodeStu>& nodes) {
  TSqlStatement insert(db,
                       "INSERT INTO Node (Position, NodeName, Channel, Addr, Angle, Interv) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const TNodeStu& node = nodes[i];
    insert.Bind(1, static_cast<std::int64_t>(i));
    insert.Bind(2, node.NodeName);
    insert.Bind(3, std::int64_t{node.Channel});
    insert.Bind(4, std::int64_t{node.Addr});
    insert.Bind(5, std::int64_t{node.Angle});
    insert.Bind(6, std::int64_t{node.Interv});
    insert.Run();
  }
}

// The tables and the Run and Node rows, in one transaction; closing the
// connection merges its log into the file.
void FillNewRunFile(const QString& fileName, const TRunInfo& info) {
  TSqlConnection db(fileName, TSqlConnection::ReadWrite);
  db.Exec(PageSizePragma);
  db.Exec(WalPragma);
  db.Exec("BEGIN");
  for (const QString& statement : RunFileSchema(info.StartTime)) db.Exec(statement.toUtf8().constData());
  InsertRun(db, info);
  InsertNodes(db, info.Nodes);
  db.Exec("COMMIT");
}

// So that the new name survives a cut power too.
void SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the made file the first free name; QFile::rename never replaces a
// file.
QString MoveToFreeName(const QString& temporary, const QString& folder, const QString& baseName) {
  for (int n = 1; n <= MaxNameTries; ++n) {
    const QString name =
        QStringLiteral("%1/%2%3%4")
            .arg(folder, baseName, n == 1 ? QString() : QStringLiteral("_%1").arg(n), QLatin1String(RunFileSuffix));
    if (QFileInfo::exists(name)) continue;
    QFile file(temporary);
    if (file.rename(name)) return name;
    if (!QFileInfo::exists(name))
      throw ERunFileError(QStringLiteral("cannot create %1: %2").arg(name, file.errorString()));
  }
  throw ERunFileError(
      QStringLiteral("cannot create a run file in %1: every name of %2 is taken").arg(folder, baseName));
}

QString CreateRunFile(const QString& folder, const TRunInfo& info) {
  MakeFolder(folder);
  const QString temporary = NewTemporaryFile(folder);
  try {
    FillNewRunFile(temporary, info);
    const QString name = MoveToFreeName(temporary, folder, RunFileBaseName(info.StartTime));
    SyncFolder(folder);
    return name;
  } catch (...) {
    QFile::remove(temporary);
    throw;
  }
}

// A statement that ignores its failure: the rollback after a failed batch.
void TryExec(TSqlConnection& db, const char* sql) { sqlite3_exec(db.Handle(), sql, nullptr, nullptr, nullptr); }

}  // namespace

struct TRunFileWriter::TStatements {
  explicit TStatements(TSqlConnection& db)
      : Insert(db, "INSERT INTO Point (Bus, Addr, Kind, RunMs, Seq, Raw) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
        // A time earlier than the series' last one: the next Seq of that millisecond.
        InsertEarlier(db,
                      "INSERT INTO Point (Bus, Addr, Kind, RunMs, Seq, Raw) "
                      "SELECT ?1, ?2, ?3, ?4, coalesce(max(Seq) + 1, ?5), ?6 FROM Point "
                      "WHERE Bus = ?1 AND Addr = ?2 AND Kind = ?3 AND RunMs = ?4"),
        Series(db,
               "INSERT OR REPLACE INTO Series (Bus, Addr, Kind, Points, FirstTime, LastTime) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
        Run(db, "UPDATE Run SET EndTime = ?1, DroppedPoints = ?2, Ended = ?3"),
        Event(db,
              "INSERT INTO Event (Time, Bus, Addr, NodeName, Kind, Value, \"Limit\", Text) "
              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)") {}
  TSqlStatement Insert;
  TSqlStatement InsertEarlier;
  TSqlStatement Series;
  TSqlStatement Run;
  TSqlStatement Event;
};

TRunFileWriter::TRunFileWriter(const QString& folder, const TRunInfo& info)
    : FFileName(CreateRunFile(folder, info)), FStartTime(info.StartTime) {
  Open();
}

TRunFileWriter::~TRunFileWriter() = default;

void TRunFileWriter::Open() {
  FDb = std::make_unique<TSqlConnection>(FFileName, TSqlConnection::ReadWrite);
  FDb->Exec(OpenPragmas);
  FStatements = std::make_unique<TStatements>(*FDb);
}

void TRunFileWriter::CheckUsable() const {
  if (FBroken) throw ERunFileError(QStringLiteral("the run file failed before"));
  if (!FStatements) throw ERunFileError(QStringLiteral("the run file is closed"));
}

void TRunFileWriter::Append(const std::vector<TRunPoint>& points, std::int64_t commitTime, std::int64_t droppedPoints,
                            const std::vector<TRunEvent>& events) {
  CheckUsable();
  try {
    FDb->Exec("BEGIN");
    for (const TRunPoint& point : points) InsertPoint(point, FSeries[point.Key]);
    for (const TRunEvent& event : events) InsertEvent(event);
    Commit(commitTime, droppedPoints);
  } catch (const ERunFileError&) {
    FBroken = true;
    TryExec(*FDb, "ROLLBACK");
    throw;
  }
}

void TRunFileWriter::InsertPoint(const TRunPoint& point, TSeriesState& series) {
  const std::int64_t runMs = RunMsOfTime(point.Time, FStartTime);
  std::int64_t seq = 0;
  bool inOrder = true;
  if (series.LastSeq >= 0 && runMs == series.LastRunMs) seq = series.LastSeq + 1;
  if (series.LastSeq >= 0 && runMs < series.LastRunMs) inOrder = false;

  TSqlStatement& insert = inOrder ? FStatements->Insert : FStatements->InsertEarlier;
  insert.Bind(1, std::int64_t{point.Key.Bus});
  insert.Bind(2, std::int64_t{point.Key.Addr});
  insert.Bind(3, std::int64_t{point.Key.Kind});
  insert.Bind(4, runMs);
  insert.Bind(5, seq);
  std::int64_t raw = 0;
  if (RawOfValue(point.Key.Kind, point.Value, raw))
    insert.Bind(6, raw);
  else
    insert.Bind(6, point.Value);
  insert.Run();

  if (inOrder) {
    series.LastRunMs = runMs;
    series.LastSeq = seq;
  }
  series.FirstTime = series.Points == 0 ? point.Time : std::min(series.FirstTime, point.Time);
  series.LastTime = series.Points == 0 ? point.Time : std::max(series.LastTime, point.Time);
  ++series.Points;
  series.Changed = true;
}

void TRunFileWriter::InsertEvent(const TRunEvent& event) {
  TSqlStatement& insert = FStatements->Event;
  insert.Bind(1, event.Time);
  insert.Bind(2, std::int64_t{event.Bus});
  insert.Bind(3, std::int64_t{event.Addr});
  insert.Bind(4, event.NodeName);
  insert.Bind(5, event.Kind);
  insert.Bind(6, event.Value);
  insert.Bind(7, event.Limit);
  insert.Bind(8, event.Text);
  insert.Run();
}

void TRunFileWriter::Commit(std::int64_t commitTime, std::int64_t droppedPoints) {
  TSqlStatement& update = FStatements->Series;
  for (auto& [key, series] : FSeries) {
    if (!series.Changed) continue;
    update.Bind(1, std::int64_t{key.Bus});
    update.Bind(2, std::int64_t{key.Addr});
    update.Bind(3, std::int64_t{key.Kind});
    update.Bind(4, series.Points);
    update.Bind(5, series.FirstTime);
    update.Bind(6, series.LastTime);
    update.Run();
    series.Changed = false;
  }
  FStatements->Run.Bind(1, commitTime);
  FStatements->Run.Bind(2, droppedPoints);
  FStatements->Run.Bind(3, std::int64_t{0});
  FStatements->Run.Run();
  FDb->Exec("COMMIT");
}

void TRunFileWriter::Finish(std::int64_t endTime, std::int64_t droppedPoints) {
  CheckUsable();
  FStatements->Run.Bind(1, endTime);
  FStatements->Run.Bind(2, droppedPoints);
  FStatements->Run.Bind(3, std::int64_t{1});
  FStatements->Run.Run();
  // Closing merges the log into the file, so that the run is one file again,
  // unless a reader has it open then: its log stays beside it, whole, until
  // a writer opens it again.
  FStatements.reset();
  FDb.reset();
}
