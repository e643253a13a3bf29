// Moments (ms since the Unix epoch, as a run file keeps them) on the local
// wall clock (ms since 1970-01-01 00:00 local time, the time scale of the
// charts and of their CSV export), and back. Time zones change their offset
// only on a quarter hour, so the offset is looked up once per quarter hour
// met: a run of points in time order costs a division and a comparison each.
// Times beyond any calendar (more than 300,000 years away) are passed as
// they are.
#pragma once

#include <cstdint>
#include <limits>

class TWallClock {
 public:
  std::int64_t LocalMs(std::int64_t unixMs);
  // A local time in an hour that a change of the clock skips or repeats
  // gives one of the moments it may stand for.
  std::int64_t UnixMs(std::int64_t localMs);

 private:
  struct TQuarter {
    std::int64_t Index = std::numeric_limits<std::int64_t>::min();
    std::int64_t OffsetMs = 0;
  };
  TQuarter FToLocal;
  TQuarter FToUnix;
};
