/*
 * Wraps the POSIX serial layer. Each function issues one or a few system calls on a port
 * descriptor or an eventfd and turns the outcome into a boolean, a count or -1. A port opened by
 * OpenPortFile is held through flock and exclusive terminal mode, and ClosePortFile gives that
 * mode up before closing. The stop and write-request events are eventfds whose counter stays
 * non-zero until ResetEvent reads it, so WaitFor can poll them next to the port. ReadSome and
 * WriteSome never block, which leaves WaitFor as the one place where a caller sleeps.
 */
#include "serial_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Serial {

namespace {

// Reads and writes that are interrupted or would block are tried this many
// times before the caller goes back to waiting.
constexpr int TransientRetries = 3;

// EWOULDBLOCK is listed next to EAGAIN because POSIX lets the two codes differ.
bool IsTransient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Maps one kernel modem-line flag onto the component's MS_* bit, giving 0 when that line is low.
std::uint32_t StatusBit(int lines, int line, std::uint32_t bit) { return (lines & line) ? bit : 0; }

}  // namespace

// Example: 8 data bits, even parity (2) and one stop bit (0) give 1 + 8 + 1 + 1 = 11 bits, and
// with StopBits 1 or 2 the result is 12.
int TLineSettings::BitsPerByte() const { return 1 + ByteSize + (Parity != 0 ? 1 : 0) + (StopBits == 0 ? 1 : 2); }

int OpenPortFile(const std::string& path, int& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // errno is captured at once, before the cleanup below can change it, and is cleared to 0 only
  // after the lock is held.
  error = errno;
  if (fd < 0) return -1;
  // LOCK_NB makes a port that another descriptor has locked fail at once with EWOULDBLOCK instead
  // of waiting for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = errno;
    ::close(fd);
    return -1;
  }
  error = 0;
  ::ioctl(fd, TIOCEXCL);  // refused for files that are not terminals; the lock still holds
  return fd;
}

void ClosePortFile(int fd) {
  // The exclusive mode outlives the descriptor on a pseudo-terminal whose
  // other side stays open: give it up first.
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

bool SetModemLine(int fd, TModemLine line, bool on) {
  int bits = line == TModemLine::DTR ? TIOCM_DTR : TIOCM_RTS;
  return ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0;
}

bool ReadModemStatus(int fd, std::uint32_t& status) {
  int lines = 0;
  if (::ioctl(fd, TIOCMGET, &lines) != 0) return false;
  status = StatusBit(lines, TIOCM_CTS, MS_CTS_ON) | StatusBit(lines, TIOCM_DSR, MS_DSR_ON) |
           StatusBit(lines, TIOCM_RNG, MS_RING_ON) | StatusBit(lines, TIOCM_CAR, MS_RLSD_ON);
  return true;
}

bool FlushInput(int fd) { return ::tcflush(fd, TCIFLUSH) == 0; }

bool FlushOutput(int fd) { return ::tcflush(fd, TCOFLUSH) == 0; }

int WaitingInput(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

int PendingOutput(int fd) {
  int count = 0;
  return ::ioctl(fd, TIOCOUTQ, &count) == 0 ? count : -1;
}

long ReadSome(int fd, std::uint8_t* buffer, std::size_t count) {
  for (int attempt = 0; attempt < TransientRetries; ++attempt) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n > 0) return n;
    if (n == 0 || !IsTransient(errno)) return -1;  // end of file is a hang-up
  }
  // Three transient failures in a row give 0, so the caller goes back to WaitFor instead of
  // spinning.
  return 0;
}

long WriteSome(int fd, const std::uint8_t* bytes, std::size_t count) {
  for (int attempt = 0; attempt < TransientRetries; ++attempt) {
    const ssize_t n = ::write(fd, bytes, count);
    // A write that took 0 bytes is passed on as 0, the same result as a write that would block.
    if (n >= 0) return n;
    if (!IsTransient(errno)) return -1;
  }
  return 0;
}

int CreateEvent() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void SetEvent(int event) {
  const eventfd_t one = 1;
  // Adding 1 keeps the counter non-zero however often the event is set, so poll sees it as
  // readable until ResetEvent runs.
  [[maybe_unused]] const ssize_t n = ::write(event, &one, sizeof one);
}

void ResetEvent(int event) {
  eventfd_t value = 0;
  // Without EFD_SEMAPHORE a read returns the whole counter and sets it to zero, so one read clears
  // any number of sets.
  [[maybe_unused]] const ssize_t n = ::read(event, &value, sizeof value);  // EAGAIN when not set
}

void CloseEvent(int& event) {
  if (event >= 0) ::close(event);
  event = -1;
}

TWaitResult WaitFor(int stopEvent, int fd, TReady ready, int timeoutMs) {
  const short wanted = ready == TReady::Input ? POLLIN : POLLOUT;
  pollfd fds[2] = {{stopEvent, POLLIN, 0}, {fd, wanted, 0}};
  int count = 0;
  do {
    count = ::poll(fds, 2, timeoutMs);
  } while (count < 0 && errno == EINTR);
  TWaitResult result;
  result.Failed = count < 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0;
  result.Stopped = (fds[0].revents & POLLIN) != 0;
  result.Ready = (fds[1].revents & wanted) != 0;
  result.HungUp = (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  return result;
}

void RaiseToHighestPriority(std::thread& thread) {
  sched_param param{};
  // Any SCHED_RR priority, even the lowest, runs ahead of every SCHED_OTHER thread, so the lowest
  // is enough.
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  pthread_setschedparam(thread.native_handle(), SCHED_RR, &param);  // no privilege: stays as it is
}

}  // namespace Serial
