// The virtual board on arbitrary requests. The input is a run of requests
// (payloads from the input, sent as whole frames, damaged frames or with
// noise before them), fed in chunks, in one of two ways:
// - to the board's scanner and request handler, with board time passing
//   between the requests as the input says: the node table never holds more
//   than 255 entries and the program never more than 256 words, every
//   payload the board sends (answers, polled and unasked reports) is marked
//   as coming from the board, and every image the board stores in flash
//   reads back from its file text unchanged;
// - over a socket to the serve loop that runs the board in the simulator,
//   with the board on the clock: what the loop writes to the line is, from
//   its first byte on, a run of proper frames of the wire format (checked
//   against a scanner written from the format alone), and the answers in it
//   are one for each request the board was sent, in the order of the
//   requests, besides the reports.
// A third mode reads the input as flash file text: whatever parses formats
// back to text that parses to the same image.
#include <fuzzer/FuzzedDataProvider.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "faults.h"
#include "flash.h"
#include "framelog.h"
#include "framescanner.h"
#include "referencescanner.h"
#include "serveloop.h"

namespace {

using TBytes = std::vector<std::uint8_t>;

void Require(bool condition) {
  if (!condition) std::abort();
}

void RequireFromBoard(const std::vector<TPayloadStu>& payloads) {
  for (const TPayloadStu& p : payloads) Require(p.FromBoard());
}

bool RoundTrips(const TBoardImage& image) {
  const TFlashParse parsed = ParseFlash(FormatFlash(image));
  return parsed.Ok && parsed.Image == image;
}

bool StoresWithinLimits(const TBoardImage& image) {
  Require(image.Nodes.size() <= MaxBoardNodes && image.Program.size() <= MaxBoardWords);
  Require(RoundTrips(image));
  return true;
}

void RequireBoardLimits(const TBoard& board) {
  const TBoardImage working = board.Working();
  Require(board.Nodes().Count() <= MaxBoardNodes && working.Nodes.size() <= MaxBoardNodes);
  Require(working.Program.size() <= MaxBoardWords);
}

// Mostly commands the board knows, with a parameter byte that reaches the
// ends of the node table and the program.
TPayloadStu RequestOf(FuzzedDataProvider& input) {
  TPayloadStu request;
  const TBytes bytes = input.ConsumeBytes<std::uint8_t>(PayloadSize);
  std::copy(bytes.begin(), bytes.end(), request.Bytes);
  if (input.ConsumeBool()) request.Bytes[0] = static_cast<std::uint8_t>(request.Bytes[0] % 16);
  if (request.Bytes[0] == CmdErase && input.ConsumeBool()) request = MakeErase();
  if (request.Bytes[0] == CmdStore && input.ConsumeBool()) request = MakeStore();
  return request;
}

TBytes LineBytesOf(FuzzedDataProvider& input, const TPayloadStu& request) {
  TBytes line = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 3));
  TFrame frame = BuildFrame(request);
  if (input.ConsumeIntegralInRange<int>(0, 15) == 0) frame[input.ConsumeIntegralInRange<std::size_t>(0, 11)] ^= 0x10;
  line.insert(line.end(), frame.begin(), frame.end());
  return line;
}

void RunRequests(FuzzedDataProvider& input) {
  TBoard board({}, StoresWithinLimits);
  TFrameScanner scanner;
  std::uint64_t now = 0;
  while (input.remaining_bytes() > 0) {
    const TBytes line = LineBytesOf(input, RequestOf(input));
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t chunk = std::min(line.size() - at, input.ConsumeIntegralInRange<std::size_t>(1, 12));
      scanner.Feed(line.data() + at, chunk);
      at += chunk;
      while (const auto request = scanner.Next()) {
        Require(IsValidRequestFrame(request->data()));
        RequireFromBoard(board.Handle(PayloadOf(request->data())));
        RequireBoardLimits(board);
      }
      Require(scanner.Pending() < FrameSize);
    }
    now += input.ConsumeIntegralInRange<std::uint64_t>(0, 300);
    board.AdvanceTo(now);
    RequireFromBoard(board.TakeUnsolicited());
  }
  Require(RoundTrips(board.Working()));
}

// How long the serve loop may take to answer everything it was sent before
// that counts as an answer lost.
constexpr auto LongestServeWait = std::chrono::seconds(5);

volatile std::sig_atomic_t ServeLoopStop = 0;
// The fuzzed board has no node faults, so none is ever demanded.
const volatile std::sig_atomic_t NoFaultDemanded = 0;

void StopServeLoop(int) { ServeLoopStop = 1; }

int StopSignal() { return SIGRTMIN; }

// The serve loop on one end of a socket pair, in a thread of its own that
// lets the stop signal in only while the loop waits, as the simulator's main
// does with its stop signals. The test plays the program on the other end.
class TServedLine {
 public:
  TServedLine() : FBoard({}, StoresWithinLimits) {
    int ends[2];
    Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) == 0);
    FLine = ends[0];
    FBoardEnd = ends[1];
    ServeLoopStop = 0;
    FThread = std::thread([this] { Serve(); });
  }

  ~TServedLine() {
    ::close(FLine);
    ::close(FBoardEnd);
  }

  // Sends bytes to the board, reading what it writes meanwhile.
  void Send(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t n = ::write(FLine, bytes, count);
      if (n > 0) {
        bytes += n;
        count -= static_cast<std::size_t>(n);
        ReadWaiting();
      } else {
        WaitAndRead(POLLOUT);
      }
    }
  }

  // Reads what the board writes until the condition holds; false when it
  // does not hold within the longest wait.
  template <typename Condition>
  bool ReadUntil(Condition done) {
    const auto until = std::chrono::steady_clock::now() + LongestServeWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      WaitAndRead(0);
    }
    return true;
  }

  // Ends the loop and takes what it wrote before it ended.
  void Stop() {
    Require(::pthread_kill(FThread.native_handle(), StopSignal()) == 0);
    FThread.join();
    ReadWaiting();
  }

  const TBytes& Written() const { return FWritten; }
  const TBoard& Board() const { return FBoard; }

 private:
  void Serve() {
    sigset_t stop, waitMask;
    sigemptyset(&stop);
    sigaddset(&stop, StopSignal());
    ::pthread_sigmask(SIG_BLOCK, &stop, &waitMask);
    sigdelset(&waitMask, StopSignal());
    TFaultPlan noFaults(0, 0, false, 0);
    TFrameLog noLog;
    TServeLoop(FBoard, FBoardEnd, noFaults, 0, noLog).Run(ServeLoopStop, NoFaultDemanded, waitMask);
  }

  void WaitAndRead(short alsoFor) {
    pollfd line{FLine, static_cast<short>(POLLIN | alsoFor), 0};
    ::poll(&line, 1, 10);
    ReadWaiting();
  }

  void ReadWaiting() {
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(FLine, buffer, sizeof buffer)) > 0;)
      FWritten.insert(FWritten.end(), buffer, buffer + n);
  }

  TBoard FBoard;
  int FLine = -1;
  int FBoardEnd = -1;
  TBytes FWritten;
  std::thread FThread;
};

// What the board must write for the requests it was sent: one answer for
// each of them with the request's command code, in order; polls are
// answered by reports, as many as the board has.
class TExpectedAnswers {
 public:
  void Take(const TBytes& line) {
    FScanner.Feed(line.data(), line.size());
    while (const auto request = FScanner.Next()) {
      const TPayloadStu payload = PayloadOf(request->data());
      if (payload.Head() != CmdPoll) FCodes.push_back(payload.Code());
    }
  }

  std::size_t Count() const { return FCodes.size(); }
  std::uint8_t CodeOf(std::size_t answer) const { return FCodes[answer]; }

 private:
  TFrameScanner FScanner;
  std::vector<std::uint8_t> FCodes;
};

// The frames of what the board wrote, checked as they come: every whole
// frame from the first byte on is a proper frame, and the answers among
// them are the expected ones.
class TWrittenFrames {
 public:
  explicit TWrittenFrames(const TExpectedAnswers& expected) : FExpected(expected) {}

  std::size_t Answers() const { return FAnswers; }

  void Check(const TBytes& written) {
    for (; FChecked + FrameSize <= written.size(); FChecked += FrameSize) {
      const std::uint8_t* frame = written.data() + FChecked;
      Require(reference::IsBoardFrameAt(frame));
      const TPayloadStu payload = PayloadOf(frame);
      if (payload.Head() == HeadReport) continue;
      Require(FAnswers < FExpected.Count() && payload.Code() == FExpected.CodeOf(FAnswers));
      ++FAnswers;
    }
  }

 private:
  const TExpectedAnswers& FExpected;
  std::size_t FChecked = 0;
  std::size_t FAnswers = 0;
};

// The same requests as RunRequests, sent over the line to the serve loop,
// and one last GetCounts that every earlier answer comes before. Eleven
// bytes that cannot end a frame go before it, so that no frame begun in
// the input can take its bytes in.
void RunServedRequests(FuzzedDataProvider& input) {
  TServedLine line;
  TExpectedAnswers expected;
  TWrittenFrames written(expected);
  while (input.remaining_bytes() > 0) {
    const TBytes bytes = LineBytesOf(input, RequestOf(input));
    expected.Take(bytes);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t chunk = std::min(bytes.size() - at, input.ConsumeIntegralInRange<std::size_t>(1, 12));
      line.Send(bytes.data() + at, chunk);
      at += chunk;
    }
  }
  TBytes last(FrameSize - 1, 0x00);
  const TFrame counts = BuildFrame(MakeRequest(CmdGetCounts));
  last.insert(last.end(), counts.begin(), counts.end());
  expected.Take(last);
  line.Send(last.data(), last.size());
  const bool answered = line.ReadUntil([&] {
    written.Check(line.Written());
    return written.Answers() == expected.Count();
  });
  line.Stop();
  Require(answered);
  written.Check(line.Written());
  RequireBoardLimits(line.Board());
}

void ParseFlashText(FuzzedDataProvider& input) {
  const TFlashParse parsed = ParseFlash(input.ConsumeRemainingBytesAsString());
  if (!parsed.Ok) return;
  Require(parsed.Image.Nodes.size() <= MaxBoardNodes && parsed.Image.Program.size() <= MaxBoardWords);
  Require(RoundTrips(parsed.Image));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  struct sigaction action {};
  action.sa_handler = StopServeLoop;
  sigemptyset(&action.sa_mask);
  sigaction(StopSignal(), &action, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int mode = input.ConsumeIntegralInRange<int>(0, 7);
  if (mode == 0) {
    ParseFlashText(input);
  } else if (mode <= 3) {
    RunServedRequests(input);
  } else {
    RunRequests(input);
  }
  return 0;
}
