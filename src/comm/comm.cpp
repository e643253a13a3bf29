#include "comm.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "convert.h"
#include "portname.h"

TCommMod* CommMod = nullptr;

std::uint32_t GetTickCount() {
  using namespace std::chrono;
  return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

static void DropFront(TReceiveBuffer& buffer, std::int32_t count) {
  std::memmove(buffer.Bytes, buffer.Bytes + count, static_cast<std::size_t>(buffer.Count - count));
  buffer.Count -= count;
}

bool FindFrame(TReceiveBuffer& buffer, std::uint8_t* destination) {
  const TFrameSearch search = SearchFrame(buffer.Bytes, static_cast<std::size_t>(buffer.Count), IsValidFrame);
  buffer.Skipped += search.At;
  if (!search.Found) {
    DropFront(buffer, static_cast<std::int32_t>(search.At));
    return false;
  }
  std::memcpy(destination, buffer.Bytes + search.At, FrameSize);
  DropFront(buffer, static_cast<std::int32_t>(search.At + FrameSize));
  return true;
}

bool TCommMod::FindFrame(std::uint8_t* destination) { return ::FindFrame(FRxBuffer, destination); }

TCommMod::TCommMod(QObject* owner) : QObject(owner), Uart(this) {
  Uart.SetPortNo(1);
  Uart.SetBaud(B512000);
  Uart.SetByteSize(8);
  Uart.SetInBufSize(8192);
  Uart.SetOutBufSize(8192);
  Uart.SetHwInSize(1200);
  Uart.SetHwOutSize(1200);
  Uart.OnCommNotify = [this](QObject* sender, std::uint32_t type) { UartCommNotify(sender, type); };
  Uart.OnPortLost = [this](QObject*) { UartPortLost(); };
}

TCommMod::~TCommMod() = default;

// "COM" in upper case followed by a whole number, or a device path; anything
// else closes the port. A name that denotes the open port changes nothing.
bool TCommMod::OpenPort(const QString& name) {
  FOpenError = {};
  if (!NamePort(name)) {
    Uart.SetActive(false);
    return false;
  }
  if (!OpenNamedPort()) return false;
  FOpenName = name;
  return true;
}

// Gives the component the device name of a port name; false for a name of
// no port. Naming another port closes the open one.
bool TCommMod::NamePort(const QString& name) {
  if (IsDevicePath(name)) {
    if (name != Uart.DeviceName()) Uart.SetDevicePath(name);
    return true;
  }
  int number = 0;
  if (name.size() < 4 || !name.startsWith(QLatin1String("COM"), Qt::CaseSensitive) || !TryStrToInt(name.mid(3), number))
    return false;
  if (ComDeviceName(number) != Uart.DeviceName()) Uart.SetPortNo(number);
  return true;
}

bool TCommMod::OpenNamedPort() {
  if (Uart.Active()) return true;
  try {
    Uart.SetActive(true);
    return true;
  } catch (const EComm32Error& e) {
    FOpenError = {e.Message(), e.Fault()};
  } catch (...) {
    FOpenError = {EComm32Error::MessageOf(0), {}};  // "Unknown error"
  }
  return false;
}

bool TCommMod::SendBytes(const std::uint8_t* bytes, std::int32_t count, TUnread unread) {
  if (unread == TUnread::Purge) {
    HandOverWaitingReports();
    Uart.PurgeRead(true);
  }
  if (Uart.Write(bytes, count) == count) {
    Uart.Drain();
    return true;
  }
  Uart.PurgeWrite(true);
  return false;
}

bool TCommMod::SendPayload(const TPayloadStu& payload, TUnread unread) {
  const TFrame frame = BuildFrame(payload);
  return SendBytes(frame.data(), static_cast<std::int32_t>(frame.size()), unread);
}

std::int32_t TCommMod::ReadAvailable(std::uint8_t* buffer, std::int32_t maximum) {
  const std::int32_t n = std::min(Uart.ReceiveQueue().Filled(), maximum);
  return n > 0 ? Uart.Read(buffer, n) : n;
}

std::int32_t TCommMod::ReadIntoBuffer() {
  const std::int32_t n = ReadAvailable(FRxBuffer.Bytes + FRxBuffer.Count, ReceiveBufferSize - FRxBuffer.Count);
  if (n > 0) FRxBuffer.Count += n;
  return n;
}

// Dispatches what has arrived, then tells OnFramesDispatched.
void TCommMod::PollReceive() {
  TakeWaitingFrames(TTake::EveryFrame);
  if (OnFramesDispatched) OnFramesDispatched();
}

// Takes every frame out of what has arrived, not only the first: a burst of
// reports (the answer to one poll) comes with a few notifications, and frames
// left behind would wait until the board happens to send again. Only the
// bytes waiting at the start are taken, so a steady stream cannot keep the
// user-interface thread here; later bytes come with their own notification.
std::int32_t TCommMod::TakeWaitingFrames(TTake take) {
  const std::int32_t waiting = Uart.ReceiveQueue().Filled();
  std::int32_t budget = waiting;
  while (budget > 0) {
    const std::int32_t n = ReadIntoBuffer();
    if (n <= 0) break;
    budget -= n;
    std::uint8_t frame[FrameSize];
    while (FindFrame(frame)) {
      const TPayloadStu payload = PayloadOf(frame);
      if (take == TTake::EveryFrame || payload.Head() == HeadReport) Dispatch(payload);
    }
  }
  return waiting - budget;
}

// The reports that lie whole in the module's buffer and the bytes waiting to
// be read (in the receive queue or still at the port) go to the dispatcher,
// so that a report whose start the module took in before and whose end is
// waiting is not lost. The rest of the waiting bytes is left to the purge
// that follows; of the module's own bytes (the start of a frame taken in
// before) those the finder did not take out stay, as they would without
// a request.
void TCommMod::HandOverWaitingReports() {
  Uart.TakeWaitingInput();
  const std::int32_t own = FRxBuffer.Count;
  const std::int32_t taken = TakeWaitingFrames(TTake::ReportsOnly);
  // The finder takes bytes from the front only, so what is left of the
  // module's own bytes is still at the front, ahead of the waiting ones.
  const std::int32_t used = own + taken - FRxBuffer.Count;
  FRxBuffer.Count = std::max(0, own - used);
}

// A line that never falls silent (reports streaming in while the answer was
// lost) would keep a wait alive for ever, since every arrival restarts its
// clock; the whole wait therefore ends after this many time-outs.
constexpr std::uint64_t WaitLimitInTimeOuts = 5;

// Waits for a frame whose command code is `code`. Frames that arrive
// meanwhile and do not match are dispatched as if they had come on their
// own. The time-out counts from the last arrival of any bytes, so a burst of
// reports ahead of the answer does not end the wait, but the wait as a whole
// ends after WaitLimitInTimeOuts time-outs. The wait sleeps on the reader
// thread's signal instead of spinning.
bool TCommMod::WaitAnswer(std::uint8_t code, TPayloadStu& answer, std::uint32_t timeoutMs) {
  const std::uint32_t begun = GetTickCount();
  const std::uint64_t limit = WaitLimitInTimeOuts * timeoutMs;
  std::uint32_t start = begun;
  for (;;) {
    if (ReadIntoBuffer() < 1) {
      const std::uint32_t now = GetTickCount();
      const std::uint32_t waited = now - start;
      const std::uint64_t elapsed = now - begun;
      if (waited >= timeoutMs || elapsed >= limit) return false;
      Uart.WaitForReceive(static_cast<int>(std::min<std::uint64_t>(timeoutMs - waited, limit - elapsed)));
      continue;
    }
    start = GetTickCount();
    std::uint8_t frame[FrameSize];
    while (FindFrame(frame)) {
      const TPayloadStu payload = PayloadOf(frame);
      if (payload.Code() == code) {
        answer = payload;
        return true;
      }
      Dispatch(payload);
    }
    if (start - begun >= limit) return false;
  }
}

void TCommMod::UartCommNotify(QObject*, std::uint32_t notifyType) {
  if (notifyType & EV_RXCHAR) PollReceive();
}

bool TCommMod::Dispatch(const TPayloadStu& payload) { return OnDispatch ? OnDispatch(payload) : true; }

void TCommMod::UartPortLost() {
  try {
    Uart.SetActive(false);
  } catch (...) {
    // The writer of a vanished device may refuse to end in time; the port
    // counts as closed all the same.
  }
  FPortWatch.Watch(FOpenName);
  emit PortLost();
}
