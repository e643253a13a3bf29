// A run's points as CSV, written as the charts' CSV export writes theirs
// (header Series,Time,Value; the series title, the local date-time with
// milliseconds and the value per row), streamed from the run file.
#pragma once

#include <QString>
#include <vector>

#include "records.h"
#include "runfile.h"

class TRunReader;
class TSeriesCsvWriter;

// The series' title in the charts: the node's name followed by the kind's
// title ("GripPos"), the node being the first of the run's node list with
// the series' bus and address, as the charts find it. A series of a node
// that is not in the list is titled by its bus, address and kind ("CAN 05
// Pos", "Bus 7 05 Temp").
QString RunSeriesTitle(const std::vector<TNodeStu>& nodes, const TRunSeriesKey& key);

// Every point of the run, series by series in (Bus, Addr, Kind) order, each
// in time order. Memory stays the same however many points the run holds.
void WriteRunCsv(const TRunReader& run, TSeriesCsvWriter& out);
