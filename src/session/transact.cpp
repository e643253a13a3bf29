/*
 * Runs request and answer exchanges over the link: send, wait for an answer with the request's
 * command code, then hand it to the dispatcher; polls are only sent.
 */
#include "transact.h"

#include "comm.h"

TTransactEnd TransactTo(TCommMod& link, const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
  if (!link.SendPayload(request)) return TTransactEnd::NotSent;
  if (!link.WaitAnswer(request.Code(), answer, timeoutMs)) return TTransactEnd::NoAnswer;
  // The dispatcher's false, a device error other than 0, turns an answer that did arrive into
  // Refused rather than NoAnswer.
  return link.Dispatch(answer) ? TTransactEnd::Answered : TTransactEnd::Refused;
}

bool Transact(TCommMod& link, const TPayloadStu& request, TPayloadStu& answer, std::uint32_t timeoutMs) {
  return TransactTo(link, request, answer, timeoutMs) == TTransactEnd::Answered;
}

bool SendPoll(TCommMod& link, std::uint16_t seq, std::uint16_t count) { return link.SendPayload(MakePoll(seq, count)); }
