// servo-board-sim: a virtual servo controller board on a pseudo-terminal,
// reached by the program through DIR/dosdevices/comN.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.h"
#include "comlink.h"
#include "faults.h"
#include "flash.h"
#include "framelog.h"
#include "options.h"
#include "ptyline.h"
#include "serveloop.h"

namespace {

// Exit status for bad options or a setup that is refused. ExitSystem is for an exception thrown
// while serving.
constexpr int ExitRefused = 2;
constexpr int ExitSystem = 1;

// Set only by the signal handlers and read by the serve loop; sig_atomic_t keeps each store whole
// when it happens inside a handler.
volatile std::sig_atomic_t StopRequested = 0;
volatile std::sig_atomic_t FaultsDemanded = 0;

void RequestStop(int) { StopRequested = 1; }
// Both SIGUSR1 and SIGUSR2 come here: SIGUSR1 stores 1 and SIGUSR2 stores 0, so the last of the
// two received decides.
void DemandFaults(int signal) { FaultsDemanded = signal == SIGUSR1; }

void Complain(const std::string& text) { std::fprintf(stderr, "servo-board-sim: %s\n", text.c_str()); }

// The handler is installed with no flags and an empty mask, so SA_RESTART is not set.
void Catch(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

// SIGINT and SIGTERM (stop), SIGUSR1 and SIGUSR2 (faults on demand on and
// off) stay blocked except while the serve loop waits; the mask it waits
// with is returned.
sigset_t CatchSignals() {
  // With SIGPIPE ignored, a write to a closed descriptor returns an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  Catch(SIGINT, RequestStop);
  Catch(SIGTERM, RequestStop);
  Catch(SIGUSR1, DemandFaults);
  Catch(SIGUSR2, DemandFaults);
  sigset_t caught;
  sigemptyset(&caught);
  for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&caught, signal);
  sigset_t waitMask;
  // The mask in force before blocking is saved into waitMask. The four signals are then taken back
  // out of it, so the wait mask lets exactly these through while ppoll waits.
  sigprocmask(SIG_BLOCK, &caught, &waitMask);
  for (int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigdelset(&waitMask, signal);
  return waitMask;
}

TBoardImage LoadStoredCopy(const std::string& flashFile) {
  // Without a flash file the board starts from a default image, and FlashWriterFor gives it an
  // empty writer to match.
  if (flashFile.empty()) return {};
  TFlashLoad load = LoadFlashFile(flashFile);
  // Only a corrupt file is reported. The image the load returns is used in every state.
  if (load.State == TFlashFileState::Corrupt)
    Complain("flash file " + flashFile + " is corrupt (" + load.Error + "); starting empty");
  return std::move(load.Image);
}

TFlashWriter FlashWriterFor(const std::string& flashFile) {
  if (flashFile.empty()) return {};
  // The path is captured by value, so the writer stays usable after the options are gone.
  return [flashFile](const TBoardImage& image) {
    std::string error;
    if (SaveFlashFile(flashFile, image, error)) return true;
    Complain("cannot store the flash file: " + error);
    return false;
  };
}

bool AbsoluteDir(const std::string& dir, std::string& absolute) {
  char resolved[PATH_MAX];
  // realpath fails when the directory does not exist, which refuses the start before any link is
  // made.
  if (::realpath(dir.c_str(), resolved) == nullptr) {
    Complain("cannot use the directory " + dir + ": " + std::strerror(errno));
    return false;
  }
  absolute = resolved;
  return true;
}

int Serve(const TSimOptions& options, const sigset_t& waitMask) {
  TFrameLog log;
  std::string error;
  // The log is opened first, so an unwritable log file refuses the start before the COM link
  // exists.
  if (!options.LogFile.empty() && !log.Open(options.LogFile, error)) {
    Complain(error);
    return ExitRefused;
  }
  if (options.LogTimes) log.StampTimes();
  std::string dir;
  if (!AbsoluteDir(options.Dir, dir)) return ExitRefused;
  TBoard board(LoadStoredCopy(options.FlashFile), FlashWriterFor(options.FlashFile));
  board.SetNodeFaults(TNodeFaults(options.Heats, options.Silences));
  board.SetCorruptions(TCorruptions(options.Corruptions));
  TPtyLine line;
  const std::string linkPath = ComLinkPath(dir, options.Com);
  // When the link cannot be made, the start is refused, and the pseudo-terminal closes as `line`
  // goes out of scope.
  if (!CreateComLink(linkPath, line.SlavePath(), error)) {
    Complain(error);
    return ExitRefused;
  }
  std::printf("servo-board-sim: COM%d is %s -> %s\n", options.Com, linkPath.c_str(), line.SlavePath().c_str());
  // Flushed at once, so a script that reads stdout through a pipe sees the link before any frame
  // is served.
  std::fflush(stdout);
  TFaultPlan faults(options.DropEvery, options.BadChecksumEvery, options.Noise,
                    options.Seed ? *options.Seed : std::random_device{}());
  // Run returns only once StopRequested is set; only then is the link removed.
  TServeLoop(board, line.MasterFd(), faults, options.LatencyMs, log).Run(StopRequested, FaultsDemanded, waitMask);
  RemoveComLink(linkPath, line.SlavePath());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const TOptionsParse parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.Ok) {
    Complain(parsed.Error);
    std::fprintf(stderr, "Try 'servo-board-sim --help'.\n");
    return ExitRefused;
  }
  if (parsed.Options.Help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  // Signals are set up before Serve, so a stop asked for during setup stays pending until the
  // loop's first wait.
  const sigset_t waitMask = CatchSignals();
  try {
    return Serve(parsed.Options, waitMask);
  } catch (const std::exception& e) {
    Complain(e.what());
    return ExitSystem;
  }
}
