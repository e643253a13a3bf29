/*
 * Builds the serial component's error from a numeric code. The message comes from a fixed table
 * indexed by the code, and the fault text travels beside it unchanged.
 */
#include "commerror.h"

#include <utility>

// The message is looked up from the code alone, so two errors with the same code always carry the
// same message, whatever their fault says.
EComm32Error::EComm32Error(int code, TPortFault fault)
    : Exception(MessageOf(code)), FCode(code), FFault(std::move(fault)) {}

QString EComm32Error::MessageOf(int code) {
  // Codes count from 1, so code 1 is the first entry and code 4 yields "Cannot open COM port".
  static const char* const Messages[] = {"Out of memory",
                                         "Cannot initialize read buffer",
                                         "Cannot initialize write buffer",
                                         "Cannot open COM port",
                                         "Cannot set comm-mask",
                                         "Cannot set COM port buffer size",
                                         "Cannot read COM port parameters",
                                         "Cannot set COM port parameters",
                                         "Cannot create COM port asynchronize read event",
                                         "Cannot create COM port asynchronize write event",
                                         "Cannot create COM port read thread",
                                         "Cannot create COM port write thread",
                                         "Cannot close COM port read thread",
                                         "Cannot close COM port write thread"};
  constexpr int count = sizeof Messages / sizeof Messages[0];
  // Zero, negative codes and codes past the fourteen entries, such as 15, give the unknown text
  // instead of indexing outside the table.
  return code >= 1 && code <= count ? QString(Messages[code - 1]) : QString("Unknown error");
}
