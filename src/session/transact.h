// Request/answer transactions with the board over the link. The answer, and
// every frame that arrives meanwhile and answers nothing, goes to the link's
// dispatcher.
#pragma once

#include <cstdint>

#include "frame.h"

class TCommMod;

// Sends the request and waits for the answer with the same command code.
// True when the request went out, the answer came in time and it is not a
// device error other than 0.
bool Transact(TCommMod& link, const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs);

// Asks the board for `count` reports from number `seq` on; no answer is awaited.
bool SendPoll(TCommMod& link, std::uint16_t seq, std::uint16_t count);
