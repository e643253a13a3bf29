#include "monitor.h"

#include <QCoreApplication>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "boardlink.h"
#include "ctloutput.h"
#include "ctlstore.h"
#include "seriescsv.h"
#include "stopsignals.h"
#include "timebase.h"

namespace {

// Writes every value of every report the session hands on; each report's
// lines are flushed at once, so that a reader of a pipe sees them as they
// come.
class TMonitorPrinter : public TReportListener {
 public:
  explicit TMonitorPrinter(TMonitorFormat format) : FFormat(format) {}

  // The header goes out with the first line, or at the end when no value
  // came: not before the board has shown it is there.
  void Head() {
    if (FHeaded) return;
    FHeaded = true;
    Write(MonitorHeader(FFormat));
  }

  void ReportArrived(const TReport& report, TDateTime time) override {
    Head();
    const QByteArray stamp = IsoLocalDateTimeMs(WallClockSeconds(time));
    QByteArray lines;
    for (const TReportValue& value : ReportPlotValues(report))
      lines += MonitorLine(FFormat, stamp, report.Bus, report.Addr, value);
    Write(lines);
  }

 private:
  static void Write(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
  }

  TMonitorFormat FFormat;
  bool FHeaded = false;
};

// The ticked nodes of a window just started: the first rows of its node list.
std::vector<std::pair<int, int>> FirstNodes(const std::vector<TNodeStu>& nodes) {
  std::vector<std::pair<int, int>> first;
  for (std::size_t i = 0; i < nodes.size() && i < static_cast<std::size_t>(FirstTickedNodes); ++i)
    first.emplace_back(nodes[i].Channel, nodes[i].Addr);
  return first;
}

// The run session set up as the window sets it up for a run: the node count
// for the poll cycle, the ticked nodes, the limits, their names and their
// log beside the database.
void SetUpSession(TRunSession& session, const TMonitorStore& store, const QString& databaseFile) {
  const std::vector<TNodeStu> nodes = store.Setup.Nodes;
  session.NodeCount = [count = static_cast<int>(nodes.size())] { return count; };
  session.WatchedNodes = [first = FirstNodes(nodes)] { return first; };
  session.Limits().SetNameLookup([nodes](int bus, int addr) {
    for (const TNodeStu& node : nodes)
      if (node.Channel == bus && node.Addr == addr) return node.NodeName;
    return QString();
  });
  session.Limits().SetLimits(store.Limits);
  session.SetLimitsLog(LimitsLogBeside(databaseFile));
}

// How monitoring ends: by time or signal (0), by a trip whose Stop the board
// took (1), with a trip's Stop not taken (3), by a lost port (4).
class TMonitorRun {
 public:
  explicit TMonitorRun(TBoardLink& board) : FBoard(board) {
    TRunSession& session = board.Session();
    session.ShowStatus = [this](const QString& text) { FStatus = text; };
    QObject::connect(&session, &TRunSession::LimitTripped, [this] { Tripped(); });
    QObject::connect(&session, &TRunSession::StopPendingChanged, [this](bool pending) {
      if (!pending) End(ExitDifferent);
    });
    QObject::connect(&board.Link(), &TCommMod::PortLost, [this] {
      PrintError(QStringLiteral("%1: the port was lost").arg(FBoard.PortName()));
      End(ExitPortOrDatabase);
    });
  }

  // Ends when time is up or a signal comes; a trip whose Stop the board has
  // not taken then ends it as no answer.
  void Stopped() { End(FBoard.Session().StopPending() ? ExitNoAnswer : ExitDone); }

 private:
  // The trip's text as the window's status line shows it, also while the
  // board has not taken the Stop; a log that could not be written is told on
  // a line of its own.
  void Tripped() {
    const TRunSession& session = FBoard.Session();
    PrintError(FStatus.section(QLatin1Char('\n'), 0, 0));
    const QString logProblem = FStatus.section(QLatin1Char('\n'), 1);
    if (!logProblem.isEmpty()) PrintError(logProblem);
    if (!session.StopPending()) End(ExitDifferent);
  }

  void End(TExitCode code) {
    std::fflush(stdout);
    QCoreApplication::exit(code);
  }

  TBoardLink& FBoard;
  QString FStatus;
};

}  // namespace

int RunMonitor(const TCtlArguments& arguments) {
  const QString databaseFile = DatabaseFileOf(arguments);
  const TMonitorStore store = ReadMonitorStore(databaseFile);
  TBoardLink board(store.Setup.Config);
  board.Open(PortOf(arguments, store.Setup.Config));
  SetUpSession(board.Session(), store, databaseFile);
  TMonitorPrinter printer(arguments.Format);
  board.Session().AddReportListener(&printer);
  TMonitorRun run(board);
  TStopSignals stopSignals([&run](int) { run.Stopped(); });
  QTimer end;
  if (arguments.Seconds) {
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, [&run] { run.Stopped(); });
    end.start(static_cast<int>(std::lround(*arguments.Seconds * 1000)));
  }
  board.Session().Follow();
  // A read that changes nothing on the board tells that it is there.
  TPayloadStu answer;
  if (!board.Transact()(MakeRequest(CmdGetCounts), answer, TRunSession::RunCommandTimeoutMs)) board.RaiseFailure();
  const int code = QCoreApplication::exec();
  printer.Head();
  std::fflush(stdout);
  return code;
}
