#include "transact.h"

#include "comm.h"

bool Transact(TCommMod& link, const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
  if (!link.SendPayload(request)) return false;
  if (!link.WaitAnswer(request.Code(), answer, timeoutMs)) return false;
  return link.Dispatch(answer);
}

bool SendPoll(TCommMod& link, std::uint16_t seq, std::uint16_t count) { return link.SendPayload(MakePoll(seq, count)); }
