// The device link module: opens the serial port by its name, sends one
// request frame at a time, collects incoming bytes in a 24-byte receive
// buffer, finds and checks frames there and waits for the answer to a
// request. Frames nobody waits for go to the dispatcher bound through
// OnDispatch (the run session's).
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>

#include "commdevice.h"
#include "frame.h"
#include "portwatch.h"

constexpr int ReceiveBufferSize = 24;  // room for two frames

// The link module's receive buffer, kept for the whole run.
struct TReceiveBuffer {
  std::uint8_t Bytes[ReceiveBufferSize] = {};
  std::int32_t Count = 0;
  // Bytes the finder has passed over because they belonged to no valid
  // frame (noise, damaged frames); a figure for benchmarks and tests.
  std::uint64_t Skipped = 0;
};
// Takes the first valid frame out of the receive buffer, with every byte
// before it. A 0xFE ... 0x0A window that fails the frame test is passed over
// one byte at a time. When no frame is found, drops all but the last 11
// bytes (they may begin a frame).
bool FindFrame(TReceiveBuffer& buffer, std::uint8_t* destination);

// Why OpenPort could not open the port: the component's message ("Cannot
// open COM port") and, where it could tell, the cause and what to do.
struct TPortOpenError {
  QString Message;  // empty when the last OpenPort opened the port or failed on its name
  TPortFault Fault;
  // The short form for the status line and the whole for a tooltip.
  QString Brief() const { return Fault.IsEmpty() ? Message : Fault.Brief; }
  QString Whole() const { return Fault.IsEmpty() ? Message : Fault.Whole; }
};

class TCommMod : public QObject {
  Q_OBJECT
 public:
  explicit TCommMod(QObject* owner = nullptr);
  ~TCommMod() override;

  TCommDevice Uart;

  // Hands a valid frame that nobody waits for to the dispatcher; returns
  // false only for a device error other than 0.
  std::function<bool(const TPayloadStu&)> OnDispatch;
  // Called when the frames taken at one notification have all been
  // dispatched, outside any dispatch and any wait for an answer: for work a
  // frame called for that must not run inside its dispatch.
  std::function<void()> OnFramesDispatched;

  // Opens the port by its name: "COM" and a number, or a device path
  // ("/dev/ttyUSB0", "/dev/serial/by-id/..."). Errors of the open are not
  // raised; OpenError() tells them.
  bool OpenPort(const QString& name);
  const TPortOpenError& OpenError() const { return FOpenError; }
  // What a send does with bytes that have arrived and not been read yet: a
  // request throws them away, so that an older answer is not taken for its
  // own, but hands the whole reports among them over first, since a board
  // running its program reports all the time and a Stop must not lose the
  // last of the run; a poll keeps them, since they are the reports it is after.
  enum class TUnread { Purge, Keep };
  bool SendBytes(const std::uint8_t* bytes, std::int32_t count, TUnread unread = TUnread::Purge);
  bool SendPayload(const TPayloadStu& payload, TUnread unread = TUnread::Purge);
  std::int32_t ReadAvailable(std::uint8_t* buffer, std::int32_t maximum);
  void PollReceive();
  bool WaitAnswer(std::uint8_t code, TPayloadStu& answer, std::uint32_t timeoutMs);
  // Hands a frame to the dispatcher (OnDispatch); true when none is bound.
  bool Dispatch(const TPayloadStu& payload);
  void UartCommNotify(QObject* sender, std::uint32_t notifyType);
  // FindFrame on the module's receive buffer.
  bool FindFrame(std::uint8_t* destination);

  // Kept for the whole run; closing, reopening and purging the port leave it
  // as it is.
  TReceiveBuffer& RxBuffer() { return FRxBuffer; }

  // After PortLost: watches for the device to come back (and emits PortBack
  // then) until it is stopped.
  TPortWatch& PortWatch() { return FPortWatch; }

 signals:
  // The open port went away (adapter unplugged, line hung up); the port has
  // been closed and the watch for its device has begun.
  void PortLost();

 private:
  void UartPortLost();
  std::int32_t ReadIntoBuffer();
  enum class TTake { EveryFrame, ReportsOnly };
  // Returns the bytes it moved into the module's buffer.
  std::int32_t TakeWaitingFrames(TTake take);
  void HandOverWaitingReports();

  TReceiveBuffer FRxBuffer;
  TPortWatch FPortWatch{*this};
  bool NamePort(const QString& name);
  bool OpenNamedPort();

  QString FOpenName;  // the name the port was last opened by
  TPortOpenError FOpenError;
};

extern TCommMod* CommMod;

// The system's millisecond tick as an unsigned 32-bit value that wraps.
std::uint32_t GetTickCount();
