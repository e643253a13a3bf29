// Request/answer transactions with the board over the link. The answer, and
// every frame that arrives meanwhile and answers nothing, goes to the link's
// dispatcher.
#pragma once

#include <cstdint>

#include "frame.h"

class TCommMod;

// How a transaction ended.
enum class TTransactEnd {
  Answered,  // the answer came in time and is no device error other than 0
  NotSent,   // the request did not go out on the port
  NoAnswer,  // no answer within the time-out
  Refused,   // the answer is a device error other than 0
};

// Sends the request and waits for the answer with the same command code.
TTransactEnd TransactTo(TCommMod& link, const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs);

// TransactTo, true when answered.
bool Transact(TCommMod& link, const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs);

// Asks the board for `count` reports from number `seq` on; no answer is awaited.
bool SendPoll(TCommMod& link, std::uint16_t seq, std::uint16_t count);
