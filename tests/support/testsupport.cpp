/*
 * Scoped helpers that tests hold for a test's length, plus loops that let Qt deliver events while
 * a test waits. The working directory and the error sink are changed in constructors and put back
 * in destructors. The pseudo-terminal keeps only its master descriptor, made non-blocking, so
 * Write and Read never hang: both wait through poll with a time limit instead.
 */
#include "testsupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <stdexcept>

#include "errordisplay.h"

// FPrevious is taken in the initializer list, before the switch. A throw leaves the current
// directory as it was, because either the directory was never made or the switch failed.
TTempCwd::TTempCwd() : FPrevious(QDir::currentPath()) {
  if (!FDir.isValid() || !QDir::setCurrent(FDir.path())) throw std::runtime_error("no temporary directory");
}

TTempCwd::~TTempCwd() { QDir::setCurrent(FPrevious); }

TErrorRecorder::TErrorRecorder() {
  // The sink captures this, so the destructor must put an empty function in its place before the
  // recorder's list goes away.
  SetErrorSink([this](const QString& text) { FTexts << text; });
}

TErrorRecorder::~TErrorRecorder() { SetErrorSink({}); }

TPtyPair::TPtyPair() {
  int slave = -1;
  char name[256] = {};
  // The slave is opened here only to put it in raw mode (no echo, no line editing, no byte
  // translation), so the bytes both sides write pass unchanged. It is then closed, and the program
  // opens it again by the path kept in FSlavePath.
  if (openpty(&FMaster, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  termios t{};
  tcgetattr(slave, &t);
  cfmakeraw(&t);
  tcsetattr(slave, TCSANOW, &t);
  ::close(slave);
  FSlavePath = name;
  // Non-blocking, so a full or empty pty buffer makes write or read return at once; Write and Read
  // poll for it.
  fcntl(FMaster, F_SETFL, fcntl(FMaster, F_GETFL) | O_NONBLOCK);
}

TPtyPair::~TPtyPair() {
  if (FHeldSlave >= 0) ::close(FHeldSlave);
  CloseMaster();
}

// For example, dir /tmp/x and n 3 give /tmp/x/dosdevices/com3 pointing at the slave path. An old
// link is removed first because QFile::link does not replace an existing file.
void TPtyPair::LinkAsCom(const QString& dir, int n) const {
  QDir(dir).mkpath("dosdevices");
  const QString link = QDir(dir).filePath(QString("dosdevices/com%1").arg(n));
  QFile::remove(link);
  if (!QFile::link(QString::fromStdString(FSlavePath), link)) throw std::runtime_error("cannot link");
}

void TPtyPair::Write(const std::vector<std::uint8_t>& bytes) const { Write(bytes.data(), bytes.size()); }

void TPtyPair::Write(const std::uint8_t* bytes, std::size_t count) const {
  std::size_t done = 0;
  while (done < count) {
    // A write that moves no bytes, such as with a full buffer, is followed by a poll for room. A
    // whole second without room throws.
    const ssize_t n = ::write(FMaster, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else {
      pollfd p{FMaster, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) throw std::runtime_error("pty write stalled");
    }
  }
}

std::vector<std::uint8_t> TPtyPair::Read(std::size_t want, int timeoutMs) const {
  std::vector<std::uint8_t> got;
  QElapsedTimer clock;
  clock.start();
  while (got.size() < want) {
    // The remaining time is worked out again on each pass, so all the polls together stay within
    // timeoutMs. For example, with a 500 ms limit and 320 ms gone, the next poll waits at most 180
    // ms. Each read takes up to 4096 bytes, so the result can go past want.
    const int left = timeoutMs - static_cast<int>(clock.elapsed());
    if (left <= 0) break;
    pollfd p{FMaster, POLLIN, 0};
    if (::poll(&p, 1, left) <= 0) break;
    std::uint8_t buf[4096];
    const ssize_t n = ::read(FMaster, buf, sizeof buf);
    // End of file or a read error stops the loop and keeps what was gathered.
    if (n <= 0) break;
    got.insert(got.end(), buf, buf + n);
  }
  return got;
}

void TPtyPair::CloseMaster() {
  if (FMaster >= 0) ::close(FMaster);
  FMaster = -1;
}

void TPtyPair::HoldSlaveOpen() {
  if (FHeldSlave < 0) FHeldSlave = ::open(FSlavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

TProcessRun RunProcess(const QString& program, const QStringList& args, const QString& workingDir,
                       const QProcessEnvironment& environment) {
  QProcess process;
  process.setWorkingDirectory(workingDir);
  process.setProcessEnvironment(environment);
  process.start(program, args);
  TProcessRun run;
  // A program that fails to start also ends up here. Timeout and failed start both leave ExitCode
  // -1 and empty output, and a crash gives -1 as well.
  if (!process.waitForFinished(120000)) return run;
  run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.Err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

// The condition is tested before any events are processed, so one that already holds returns true
// at once. Each pass processes events for up to 5 ms and sleeps 1 ms.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() >= timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
  return true;
}

void PumpEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

QByteArray FileContents(const QString& path) {
  QFile file(path);
  // A file that cannot be opened and an empty file both give an empty array.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
