// Figures of run files:
//  - recording: the cost of Record on the calling thread per value, and the
//    writer thread's CPU, at 10,000 values a second for 20 s; and Record in
//    a burst;
//  - a synthetic run of POINTS values (200,000,000 by default, about 9 hours
//    of two nodes reporting position and measurements every millisecond):
//    the time to write it, bytes per value on disk, the time to open it and
//    list its series, the time to read a 30-second span of one series at
//    random places with the file out of the page cache (cold) and in it
//    (warm), and the reader's resident memory;
//  - opening that run for review in the charts (read into series stores
//    that page their closed chunks out to a spill file): the time, the
//    memory, and thinning every series for Show all and a 30-second view
//    (on two threads, as a chart does);
//  - the same for a run of 10,000,000 values, paged and with the stores
//    keeping every point in memory, side by side;
//  - `korvane-db export-run` of those 10,000,000 values to a file.
// It checks the free space first and measures at 50,000,000 values when the
// run would not fit; every file it makes is removed at the end.
//
//   runfile_bench [POINTS] [FOLDER]      FOLDER: where the files go (default: the current directory)
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchsupport.h"
#include "chunkpager.h"
#include "orderedwork.h"
#include "runreader.h"
#include "runrecorder.h"
#include "runreview.h"
#include "runwriter.h"
#include "schema.h"
#include "seriestag.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::int64_t DefaultPoints = 200'000'000;
constexpr std::int64_t FallbackPoints = 50'000'000;
constexpr std::int64_t ExportPoints = 10'000'000;
constexpr double BytesPerPointToPlanFor = 24;  // room kept for the run, with margin
constexpr int RecordSeconds = 20;
constexpr int ValuesPerMs = 10;
constexpr std::int64_t WriteBatch = 100'000;
constexpr std::int64_t SpanMs = 30'000;
constexpr int Spans = 200;

// Two nodes, each reporting its position and its measurement (current and
// temperature) every millisecond: six values a millisecond.
const TRunSeriesKey SeriesOfRun[] = {{1, 1, KindPos}, {1, 1, KindCurrent}, {1, 1, KindTemp},
                                     {2, 5, KindPos}, {2, 5, KindCurrent}, {2, 5, KindTemp}};
constexpr std::int64_t SeriesPerRun = std::size(SeriesOfRun);

double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

TRunInfo BenchRunInfo(std::int64_t start) {
  TRunInfo info;
  info.StartTime = start;
  info.Config = DefaultConfig();
  info.Nodes = {MakeNode(QStringLiteral("Shoulder"), 1, 1), MakeNode(QStringLiteral("Wrist"), 2, 5)};
  info.InsCount = 12;
  return info;
}

// The n-th value of the synthetic run: a slow swing with noise, as a servo
// wearing in reports it.
TRunPoint SyntheticValue(std::int64_t start, std::int64_t n, std::mt19937& noise) {
  const TRunSeriesKey key = SeriesOfRun[n % SeriesPerRun];
  const std::int64_t ms = n / SeriesPerRun;
  const double swing = std::sin(static_cast<double>(ms) / 2000.0);
  const int jitter = static_cast<int>(noise() % 7) - 3;
  double value = 0;
  switch (key.Kind) {
    case KindPos:
      value = std::lround(swing * 900 + jitter) * 0.1;
      break;
    case KindCurrent:
      value = std::lround(150 + std::fabs(swing) * 120 + jitter) * 0.01;
      break;
    default:
      value = 30 + (ms / 600000) % 20;
      break;
  }
  return {start + ms, value, key};
}

// Bytes this process handed to write() so far.
long long WrittenBytes() {
  std::ifstream io("/proc/self/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("wchar:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

std::vector<TRunPoint> SyntheticValues(std::int64_t start, std::int64_t from, std::int64_t count) {
  std::mt19937 noise(1);
  std::vector<TRunPoint> points;
  points.reserve(static_cast<std::size_t>(count));
  for (std::int64_t n = from; n < from + count; ++n) points.push_back(SyntheticValue(start, n, noise));
  return points;
}

void Record(TRunRecorder& recorder, const TRunPoint& p) {
  recorder.Record(p.Time, p.Key.Bus, p.Key.Addr, p.Key.Kind, p.Value);
}

// Values made beforehand, so that only Record is timed. Wall-clock times
// include the moments the thread waited for a core; CPU times do not.
void PrintRecordingCost(const QString& folder) {
  std::printf("recording at %d values/s for %d s\n", ValuesPerMs * 1000, RecordSeconds);
  const std::int64_t start = QDateTime::currentMSecsSinceEpoch();
  const std::int64_t paced = std::int64_t{RecordSeconds} * 1000 * ValuesPerMs;
  const std::vector<TRunPoint> points = SyntheticValues(start, 0, paced);
  TRunRecorder recorder;
  const double processCpu0 = ProcessCpuSeconds(), threadCpu0 = ThreadCpuSeconds();
  const long long written0 = WrittenBytes();
  recorder.Begin(folder, BenchRunInfo(start));
  std::vector<double> perValueNs;  // of each millisecond's values
  const TClock::time_point begin = TClock::now();
  for (std::int64_t ms = 1; ms <= RecordSeconds * 1000; ++ms) {
    const TClock::time_point before = TClock::now();
    for (std::int64_t n = (ms - 1) * ValuesPerMs; n < ms * ValuesPerMs; ++n) Record(recorder, points[n]);
    perValueNs.push_back(SecondsSince(before) / ValuesPerMs * 1e9);
    std::this_thread::sleep_until(begin + std::chrono::milliseconds(ms));
  }
  const double wall = SecondsSince(begin);
  const double writerCpu = (ProcessCpuSeconds() - processCpu0) - (ThreadCpuSeconds() - threadCpu0);
  double sum = 0;
  for (double ns : perValueNs) sum += ns;
  std::sort(perValueNs.begin(), perValueNs.end());
  std::printf(
      "  Record on the calling thread (wall clock, a value): median %.0f ns, 99th percentile %.0f ns, "
      "max %.0f ns, mean %.0f ns\n",
      perValueNs[perValueNs.size() / 2], perValueNs[perValueNs.size() * 99 / 100], perValueNs.back(),
      sum / perValueNs.size());
  std::printf("  writer thread: %.2f%% of a core; %.0f kB/s handed to write()\n", writerCpu / wall * 100,
              (WrittenBytes() - written0) / wall / 1000);

  // A burst: as many values as half the buffer holds, as fast as they come.
  const std::int64_t burst = TRunRecorder::DefaultMaxPending / 2;
  const std::vector<TRunPoint> more = SyntheticValues(start, paced, burst);
  const double burstCpu0 = ThreadCpuSeconds();
  for (const TRunPoint& p : more) Record(recorder, p);
  std::printf("  Record in a burst of %lld values: %.1f ns a value (CPU of the calling thread)\n",
              static_cast<long long>(burst), (ThreadCpuSeconds() - burstCpu0) / burst * 1e9);
  const TClock::time_point endStart = TClock::now();
  recorder.End();
  const double endMs = SecondsSince(endStart) * 1000;
  recorder.WaitUntilEnded();
  std::printf("  End returns after %.3f ms; the writer then closes the file in %.0f ms; %lld values dropped\n", endMs,
              SecondsSince(endStart) * 1000, static_cast<long long>(recorder.DroppedPoints()));
  QFile::remove(recorder.FileName());
}

QString WriteSyntheticRun(const QString& folder, std::int64_t count) {
  const std::int64_t start = 1797015852345;
  std::mt19937 noise(2);
  TRunFileWriter writer(folder, BenchRunInfo(start));
  std::vector<TRunPoint> batch;
  batch.reserve(WriteBatch);
  const TClock::time_point begin = TClock::now();
  for (std::int64_t n = 0; n < count;) {
    batch.clear();
    for (; n < count && static_cast<std::int64_t>(batch.size()) < WriteBatch; ++n)
      batch.push_back(SyntheticValue(start, n, noise));
    writer.Append(batch, start + n / SeriesPerRun, 0);
    if (n % (WriteBatch * 100) == 0) {
      std::printf("  %lld values written, %.0f s\r", static_cast<long long>(n), SecondsSince(begin));
      std::fflush(stdout);
    }
  }
  writer.Finish(start + count / SeriesPerRun, 0);
  const double seconds = SecondsSince(begin);
  std::printf("  written in %.0f s (%.0f values/s)                    \n", seconds, count / seconds);
  return writer.FileName();
}

// The file's pages out of the page cache, so that the next read is cold.
void DropFromPageCache(const QString& fileName) {
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

struct TSpanTimes {
  std::vector<double> Ms;
  std::int64_t Points = 0;
};

void PrintTimes(const char* what, std::vector<double> ms, std::int64_t points) {
  std::sort(ms.begin(), ms.end());
  std::printf("  %s: median %.2f ms, 95th percentile %.2f ms, max %.2f ms (%lld values a span)\n", what,
              ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back(), static_cast<long long>(points / ms.size()));
}

void PrintReading(const QString& fileName, std::int64_t count) {
  const long residentBefore = ResidentKb();
  DropFromPageCache(fileName);
  const TClock::time_point openStart = TClock::now();
  const TRunReader reader(fileName);
  const std::vector<TRunSeries> series = reader.Series();
  std::printf("  open and list %zu series of %lld values, cold: %.1f ms\n", series.size(),
              static_cast<long long>(reader.PointCount()), SecondsSince(openStart) * 1000);
  const std::int64_t start = reader.Run().Info.StartTime;
  const std::int64_t lastMs = count / SeriesPerRun - SpanMs;
  std::mt19937 random(3);
  std::vector<double> cold, warm;
  std::int64_t coldPoints = 0, warmPoints = 0;
  double checksum = 0;
  for (int i = 0; i < Spans; ++i) {
    const TRunSeriesKey key = series[random() % series.size()].Key;
    const std::int64_t from = start + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(lastMs));
    DropFromPageCache(fileName);
    for (auto* times : {&cold, &warm}) {
      std::int64_t& points = times == &cold ? coldPoints : warmPoints;
      const TClock::time_point readStart = TClock::now();
      reader.ReadSeries(key, from, from + SpanMs - 1, [&](std::int64_t, double value) {
        checksum += value;
        ++points;
      });
      times->push_back(SecondsSince(readStart) * 1000);
    }
  }
  PrintTimes("a 30-second span of one series, cold", cold, coldPoints);
  PrintTimes("the same span again, warm", warm, warmPoints);
  std::printf("  resident memory: %ld kB before the reader, %ld kB after its reads (checksum %.0f)\n", residentBefore,
              ResidentKb(), checksum);
}

QString KorvaneDbProgram() {
  const QByteArray given = qgetenv("KORVANE_DB");
  if (!given.isEmpty()) return QString::fromLocal8Bit(given);
  return QCoreApplication::applicationDirPath() + "/../tools/korvane-db/korvane-db";
}

// The thinning of every review series at 800 columns for Show all (`window`
// 0) or for the `window` ms up to its middle, in ms. As a chart does, what
// the series read from disk is asked for first, for all of them, and the
// series are thinned on two threads at once, sharing the pager's reads.
double DrawAllMs(const std::vector<TReviewSeries>& series, TChunkPager* pager, std::int64_t window = 0) {
  const TClock::time_point start = TClock::now();
  std::vector<std::pair<const TSeriesStore*, TTimeSpan>> drawings;
  for (const TReviewSeries& s : series) {
    const std::optional<TTimeSpan> span = s.Store->TimeSpan();
    if (!span) continue;
    const std::int64_t middle = span->First + (span->Last - span->First) / 2;
    drawings.emplace_back(&*s.Store, window ? TTimeSpan{middle - window, middle} : *span);
  }
  for (const auto& [store, span] : drawings) store->AdviseDecimate(span.First, span.Last, 800);
  std::vector<std::vector<TSeriesPoint>> drawn(drawings.size());
  std::optional<TChunkPager::TSharedReads> shared;
  if (pager) shared.emplace(*pager);
  MakeAndUseInOrder(
      static_cast<int>(drawings.size()),
      [&](int k) {
        const auto& [store, span] = drawings[std::size_t(k)];
        store->Decimate(span.First, span.Last, 800, drawn[std::size_t(k)], TSeriesStore::TAdvice::AskedAlready);
      },
      [](int) {}, true);
  shared.reset();
  return SecondsSince(start) * 1000;
}

// The review read into stores that keep every point in memory, and into
// stores that page their closed chunks out to a spill file.
void PrintReview(const QString& runFile, const QString& folder, std::int64_t values, std::vector<bool> pagings) {
  std::printf("review of %lld values\n", static_cast<long long>(values));
  for (const bool paged : pagings) {
    const long residentBefore = ResidentKb();
    const TClock::time_point start = TClock::now();
    const TRunReader run(runFile);
    const auto pager = paged ? std::make_shared<TChunkPager>(folder, TSeriesStore::ChunkCapacity()) : nullptr;
    const std::vector<TReviewSeries> series = ReviewSeries(run, pager);
    const double seconds = SecondsSince(start);
    std::size_t bytes = 0;
    for (const TReviewSeries& s : series) bytes += s.Store->MemoryBytes();
    const std::int64_t readsBefore = paged ? pager->Reads() : 0;
    const double first = DrawAllMs(series, pager.get());
    const std::int64_t firstReads = paged ? pager->Reads() - readsBefore : 0;
    const double again = DrawAllMs(series, pager.get());
    const double window = DrawAllMs(series, pager.get(), SpanMs), windowAgain = DrawAllMs(series, pager.get(), SpanMs);
    std::printf(
        "  %s: read into %zu series in %.1f s (%.0f values/s); stores %.1f MB%s, resident memory %+ld kB "
        "(%ld kB in all, peak %ld kB)\n"
        "    thinning every series at 800 columns: Show all %.1f ms, again %.1f ms; 30 s %.1f ms, again %.1f ms\n",
        paged ? "paged" : "in memory", series.size(), seconds, values / seconds, bytes / 1e6,
        paged ? QStringLiteral(" + %1 MB cached").arg(pager->CachedBytes() / 1e6, 0, 'f', 1).toUtf8().constData() : "",
        ResidentKb() - residentBefore, ResidentKb(), ProcessStatusKb("VmHWM:"), first, again, window, windowAgain);
    if (paged)
      std::printf("    the first Show all read the spill file %lld times\n", static_cast<long long>(firstReads));
  }
}

void PrintExport(const QString& folder, const QString& runFile) {
  std::printf("export-run of %lld values\n", static_cast<long long>(ExportPoints));
  const QString csv = folder + QStringLiteral("/export.csv");
  QProcess tool;
  const TClock::time_point start = TClock::now();
  tool.start(KorvaneDbProgram(), {QStringLiteral("export-run"), runFile, csv});
  tool.waitForFinished(-1);
  const double seconds = SecondsSince(start);
  if (tool.exitCode() != 0) std::printf("  korvane-db failed: %s\n", tool.readAllStandardError().constData());
  std::printf("  %.1f s, %.0f MB of CSV\n", seconds, QFileInfo(csv).size() / 1e6);
  QFile::remove(csv);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  std::int64_t points = args.size() > 1 ? args[1].toLongLong() : DefaultPoints;
  const QString parent = args.size() > 2 ? args[2] : QDir::currentPath();
  QTemporaryDir work(parent + QStringLiteral("/runfile-bench-XXXXXX"));
  if (!work.isValid()) {
    std::fprintf(stderr, "runfile_bench: cannot make a folder in %s\n", qPrintable(parent));
    return 1;
  }
  const QString folder = work.path();
  const double freeBytes = static_cast<double>(QStorageInfo(folder).bytesAvailable());
  if (points * BytesPerPointToPlanFor > freeBytes * 0.8 && points > FallbackPoints) {
    std::printf("%.1f GB free in %s: measuring at %lld values instead of %lld\n", freeBytes / 1e9, qPrintable(parent),
                static_cast<long long>(FallbackPoints), static_cast<long long>(points));
    points = FallbackPoints;
  }

  PrintRecordingCost(folder);

  std::printf("synthetic run of %lld values (%.1f hours of two nodes)\n", static_cast<long long>(points),
              static_cast<double>(points) / SeriesPerRun / 3.6e6);
  const QString runFile = WriteSyntheticRun(folder, points);
  const double bytes = static_cast<double>(QFileInfo(runFile).size());
  std::printf("  file: %.2f GB, %.2f bytes a value\n", bytes / 1e9, bytes / points);
  PrintReading(runFile, points);
  PrintReview(runFile, folder, points, {true});
  QFile::remove(runFile);

  const QString exported = WriteSyntheticRun(folder, ExportPoints);
  PrintReview(exported, folder, ExportPoints, {true, false});
  PrintExport(folder, exported);
  QFile::remove(exported);
  return 0;
}
