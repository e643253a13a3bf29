// Making a run file and appending points to it. The recorder's writer thread
// uses it; so do the tools and benchmarks that make run files of their own.
// One object is used by one thread at a time.
#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "runfile.h"

class TRunFileWriter {
 public:
  // Creates the run file in `folder` (made when missing), named after the
  // start time with "_2", "_3", ... added when the name is taken, and opens
  // it. The file appears whole: its tables are made under a temporary name
  // that is then linked to the run file's name, never replacing a file.
  // Raises ERunFileError.
  TRunFileWriter(const QString& folder, const TRunInfo& info);
  ~TRunFileWriter();
  TRunFileWriter(const TRunFileWriter&) = delete;
  TRunFileWriter& operator=(const TRunFileWriter&) = delete;

  const QString& FileName() const { return FFileName; }

  // Appends the points, in the order given, and the events in one
  // transaction that also brings the Series rows up to date and sets the
  // run's EndTime and DroppedPoints; committed and on the disk when it
  // returns. Raises ERunFileError; the points and events of a failed call
  // are not in the file, and the writer refuses every call after a failure.
  void Append(const std::vector<TRunPoint>& points, std::int64_t commitTime, std::int64_t droppedPoints,
              const std::vector<TRunEvent>& events = {});
  // Marks the run ended and closes the file: the log is merged into it, so
  // an ended run is one file (in WAL mode) once no reader has it open.
  // Raises ERunFileError.
  void Finish(std::int64_t endTime, std::int64_t droppedPoints);

 private:
  struct TSeriesState {
    std::int64_t LastRunMs = 0;
    std::int64_t LastSeq = -1;  // none yet
    std::int64_t Points = 0;
    std::int64_t FirstTime = 0;
    std::int64_t LastTime = 0;
    bool Changed = false;
  };
  struct TStatements;

  void Open();
  void CheckUsable() const;
  void InsertPoint(const TRunPoint& point, TSeriesState& series);
  void InsertEvent(const TRunEvent& event);
  void Commit(std::int64_t commitTime, std::int64_t droppedPoints);

  QString FFileName;
  std::int64_t FStartTime;
  std::unique_ptr<TSqlConnection> FDb;
  std::unique_ptr<TStatements> FStatements;
  std::map<TRunSeriesKey, TSeriesState> FSeries;
  bool FBroken = false;
};
