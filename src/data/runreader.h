// Reading a run file, never writing it: its Run row and node list, its
// series, one series' points of a time span (for the charts to read older
// points back, and for review) and all points series by series (for export).
// A run file a killed program left (its log beside it) reads like any other,
// with every point its last commit holds; so does one that is still being
// recorded, as of the moment each read starts.
//
// A file that is no run file, or a damaged one, raises ERunFileError with a
// message that says so, when it is opened or when a read meets the damage.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "runfile.h"

class TRunReader {
 public:
  explicit TRunReader(const QString& fileName);
  ~TRunReader();
  TRunReader(const TRunReader&) = delete;
  TRunReader& operator=(const TRunReader&) = delete;

  const QString& FileName() const { return FFileName; }
  // As it was when the file was opened.
  const TRunRow& Run() const { return FRun; }
  // The run's events in time order, as they were when the file was opened;
  // none in a file of the format before events.
  const std::vector<TRunEvent>& Events() const { return FEvents; }
  // Every series with its point count and first and last time, in (Bus,
  // Addr, Kind) order.
  std::vector<TRunSeries> Series() const;
  // The sum of the series' points.
  std::int64_t PointCount() const;

  // Calls `visit` with each point of the series whose time lies in [from,
  // to] (ms since the Unix epoch), in time order; points of the same
  // millisecond in the order they were recorded.
  void ReadSeries(const TRunSeriesKey& series, std::int64_t from, std::int64_t to,
                  const std::function<void(std::int64_t time, double value)>& visit) const;
  // Calls `visit` with every point, series by series in (Bus, Addr, Kind)
  // order, each series in time order.
  void ReadAll(const std::function<void(const TRunPoint& point)>& visit) const;

 private:
  struct TStatements;

  void CheckRunFile();
  void ReadRunRow();
  void ReadNodes();
  void ReadEvents();

  QString FFileName;
  std::unique_ptr<TSqlConnection> FDb;
  std::unique_ptr<TStatements> FStatements;
  TRunRow FRun;
  std::int64_t FFormat = 0;
  std::vector<TRunEvent> FEvents;
};
