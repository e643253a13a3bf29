// The error the serial port component raises: a code and its fixed message,
// and beside them, where the component could tell, why it happened and what
// to do about it.
#pragma once

#include <QString>

#include "exception.h"

// Why a port could not be opened or set up: a short text for the status
// line, and the whole of it with what to do for a tooltip or a message.
struct TPortFault {
  QString Brief;  // "no permission for /dev/ttyUSB0"
  QString Whole;  // the brief text, the cause and the remedy
  bool IsEmpty() const { return Brief.isEmpty(); }
};

class EComm32Error : public Exception {
 public:
  explicit EComm32Error(int code, TPortFault fault = {});
  int Code() const { return FCode; }
  const TPortFault& Fault() const { return FFault; }
  static QString MessageOf(int code);

 private:
  int FCode;
  TPortFault FFault;
};
