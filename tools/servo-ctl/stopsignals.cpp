/*
 * Turns SIGINT and SIGTERM into a call on the event loop's thread. The handler writes the signal's
 * number as one byte to a non-blocking pipe, and a notifier on the pipe's read end hands that byte
 * to the stored callback. The pipe and the saved earlier handlers are file-wide, hence one object
 * at a time.
 */
#include "stopsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "exitcodes.h"

namespace {

int SignalPipe[2] = {-1, -1};
const int StopSignals[] = {SIGINT, SIGTERM};
struct sigaction EarlierActions[2];

void WriteSignal(int number) {
  // The handler's write may change errno under the interrupted code, so errno is put back.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TStopSignals::TStopSignals(std::function<void(int)> stopped, QObject* owner)
    : QObject(owner), FStopped(std::move(stopped)) {
  if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw ECtlError(ExitPortOrDatabase, QStringLiteral("no pipe for the stop signals"));
  FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, &TStopSignals::Arrived);
  struct sigaction action = {};
  action.sa_handler = WriteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) ::sigaction(StopSignals[i], &action, &EarlierActions[i]);
}

TStopSignals::~TStopSignals() {
  // Earlier handlers come back before the pipe closes, so no handler writes to a closed
  // descriptor.
  for (int i = 0; i < 2; ++i) ::sigaction(StopSignals[i], &EarlierActions[i], nullptr);
  FNotifier.reset();
  for (int& fd : SignalPipe) {
    ::close(fd);
    fd = -1;
  }
}

void TStopSignals::Arrived() {
  char byte = 0;
  // Reads one byte per activation, and each byte is one signal's number.
  if (::read(SignalPipe[0], &byte, 1) == 1) FStopped(byte);
}
