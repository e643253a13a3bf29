// The error the serial port component raises: a code and its fixed message.
#pragma once

#include <QString>

#include "exception.h"

class EComm32Error : public Exception {
 public:
  explicit EComm32Error(int code);
  int Code() const { return FCode; }
  static QString MessageOf(int code);

 private:
  int FCode;
};
