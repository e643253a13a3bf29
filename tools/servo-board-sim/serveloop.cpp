/*
 * Runs the simulated board against the pseudo-terminal's master side in a single thread. Each pass
 * of Run copies the demand flag to the board, advances the board's clock and queues its own
 * reports, writes what it can, then waits in ppoll. Received bytes go through the scanner. Each
 * complete request is handed to the board, and its answers are held in FDelayed until their
 * latency has passed. Queue then appends them, with any noise, to FOut, which Flush writes out
 * without blocking the loop.
 */
#include "serveloop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {

// While the board's program is stopped, the loop wakes at least every 200 ms to check its stop
// flag.
constexpr int IdleWaitMs = 200;
constexpr int RunningWaitMs = 1;  // the program's clock is stepped every millisecond
constexpr std::uint64_t LineErrorPauseMs = 5;

}  // namespace

TServeLoop::TServeLoop(TBoard& board, int masterFd, TFaultPlan& faults, int latencyMs, TFrameLog& log)
    : FBoard(board), FMaster(masterFd), FFaults(faults), FLatencyMs(latencyMs), FLog(log) {}

void TServeLoop::Run(const volatile std::sig_atomic_t& stop, const volatile std::sig_atomic_t& demanded,
                     const sigset_t& waitMask) {
  // Signals reach the handlers only inside ppoll, so the flags read here cannot change between
  // this check and the wait.
  while (!stop) {
    FBoard.SetFaultsDemanded(demanded != 0);
    const std::uint64_t now = NowMs();
    Keep(now);
    Flush();
    // During the quiet time after a read error, the master is left out of the poll.
    const bool lineUsable = now >= FLineQuietUntilMs;
    // ppoll ignores an entry whose descriptor is negative. POLLOUT is asked for only while bytes
    // remain unsent, so an idle line does not wake the loop.
    pollfd line{lineUsable ? FMaster : -1, static_cast<short>(POLLIN | (HasUnsent() ? POLLOUT : 0)), 0};
    const int waitMs = WaitMs(now);
    const timespec wait{waitMs / 1000, (waitMs % 1000) * 1000000L};
    // Hang-up and error also lead to Receive, where the failed read starts the quiet time.
    if (::ppoll(&line, 1, &wait, &waitMask) > 0 && (line.revents & (POLLIN | POLLHUP | POLLERR))) Receive();
  }
}

std::uint64_t TServeLoop::NowMs() const {
  // Milliseconds since this loop was constructed; this is the time base for the board, the latency
  // and the quiet time.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - FStart).count());
}

// Runs the board up to now and queues what is due to go out.
void TServeLoop::Keep(std::uint64_t now) {
  FBoard.AdvanceTo(now);
  // Reports are queued ahead of any answer that becomes due at the same moment.
  for (const TPayloadStu& report : FBoard.TakeUnsolicited()) Queue(BuildFrame(report));
  ReleaseDue(now);
}

void TServeLoop::Receive() {
  std::uint8_t buffer[4096];
  for (;;) {
    // Reads until no more bytes come, so a burst of requests is fed to the scanner in full before
    // any is served.
    const ssize_t n = ::read(FMaster, buffer, sizeof buffer);
    if (n > 0) {
      FScanner.Feed(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO or end of file: no slave side open for a moment; keep going.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) FLineQuietUntilMs = NowMs() + LineErrorPauseMs;
    break;
  }
  const std::uint64_t now = NowMs();
  // The board is brought up to now before it handles the requests.
  Keep(now);
  while (const auto request = FScanner.Next()) Serve(*request, now);
}

void TServeLoop::Serve(const TFrame& request, std::uint64_t now) {
  FLog.Write("rx", request.data(), request.size());
  const std::vector<TPayloadStu> answers = FBoard.Handle(PayloadOf(request.data()));
  // The request has already changed the board, so only its answer is lost.
  if (FFaults.DropsNextRequest()) return;  // carried out, but its answer is lost
  // With now at 1000 and a latency of 50, the answers are due at 1050. Every entry gets the same
  // latency and arrives in time order, so DueMs never decreases along the deque. An entry is
  // pushed even when there are no answers.
  TDelayed delayed{now + static_cast<std::uint64_t>(FLatencyMs), {}};
  for (const TPayloadStu& answer : answers) {
    TFrame frame = BuildFrame(answer);
    if (FFaults.SpoilsNextAnswer()) TFaultPlan::SpoilChecksum(frame);
    delayed.Frames.push_back(frame);
  }
  FDelayed.push_back(std::move(delayed));
  ReleaseDue(now);
}

void TServeLoop::ReleaseDue(std::uint64_t now) {
  // This relies on the deque being in due order, so it stops at the first entry that is not yet
  // due.
  while (!FDelayed.empty() && FDelayed.front().DueMs <= now) {
    for (const TFrame& frame : FDelayed.front().Frames) Queue(frame);
    FDelayed.pop_front();
  }
}

void TServeLoop::Queue(TFrame frame) {
  const std::vector<std::uint8_t> noise = FFaults.NoiseBytes();
  // Over the cap, the frame and its noise are dropped whole, and nothing is logged for them.
  if (FOut.size() - FOutSent + noise.size() + frame.size() > MaxUnsentBytes) return;
  FOut.insert(FOut.end(), noise.begin(), noise.end());
  FOut.insert(FOut.end(), frame.begin(), frame.end());
  FLog.Write("tx", frame.data(), frame.size());
}

void TServeLoop::Flush() {
  while (HasUnsent()) {
    const ssize_t n = ::write(FMaster, FOut.data() + FOutSent, FOut.size() - FOutSent);
    if (n > 0) {
      FOutSent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // On a hard write error the unsent bytes are counted as sent, which throws them away.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) FOutSent = FOut.size();  // line gone: drop it
      break;
    }
  }
  // FOut is compacted only when everything is sent or the sent prefix reaches the cap. This avoids
  // shifting the buffer after every partial write.
  if (!HasUnsent() || FOutSent >= MaxUnsentBytes) {
    FOut.erase(FOut.begin(), FOut.begin() + static_cast<std::ptrdiff_t>(FOutSent));
    FOutSent = 0;
  }
}

int TServeLoop::WaitMs(std::uint64_t now) const {
  // A running program is stepped every millisecond, so nothing longer is waited.
  if (FBoard.Running()) return RunningWaitMs;
  int wait = IdleWaitMs;
  if (!FDelayed.empty()) {
    const std::uint64_t due = FDelayed.front().DueMs;
    // For example, with the front entry due at 1050 and now at 1000, the wait is 50 ms; an entry
    // already due gives a wait of 0.
    wait = due <= now ? 0 : static_cast<int>(std::min<std::uint64_t>(wait, due - now));
  }
  // The wait ends no later than the quiet time, so the line is polled again as soon as it may be.
  if (now < FLineQuietUntilMs) wait = std::min<int>(wait, static_cast<int>(FLineQuietUntilMs - now));
  return wait;
}
