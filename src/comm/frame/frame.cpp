/*
 * Builds and parses fixed-size frames: sync bytes at offsets 0 and 1, the payload from offset 2, a
 * one-byte sum of the payload at 10 and an end byte at 11. The Make functions set the head byte
 * and place fields at fixed payload offsets. The Read functions take the same fields back out.
 * SearchFrame slides over received bytes to the first window that has the first sync byte and the
 * end byte at its edges and passes a check such as IsValidFrame or IsValidRequestFrame.
 */
#include "frame.h"

#include <algorithm>
#include <cstring>

bool TPayloadStu::operator==(const TPayloadStu& o) const {
  return std::equal(std::begin(Bytes), std::end(Bytes), std::begin(o.Bytes));
}

bool TBusConfigBlock::operator==(const TBusConfigBlock& o) const {
  return CANBaud == o.CANBaud && RS485Baud == o.RS485Baud && Pri == o.Pri && IsExtID == o.IsExtID &&
         AutoStart == o.AutoStart && AutoRpt == o.AutoRpt && PWMRpt == o.PWMRpt;
}

int FrameChecksum(const std::uint8_t* bytes, std::size_t count) {
  // The sum is taken over unsigned bytes and only its low byte is stored: bytes 0x80 and 0x90 sum
  // to 0x110, and the frame carries 0x10.
  int sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

TFrame BuildFrame(const TPayloadStu& payload) {
  TFrame frame{};
  frame[0] = FrameSync1;
  frame[1] = FrameSync2;
  std::memcpy(&frame[2], payload.Bytes, PayloadSize);
  frame[10] = static_cast<std::uint8_t>(FrameChecksum(payload.Bytes, PayloadSize) & 0xFF);
  frame[11] = FrameEnd;
  return frame;
}

// Only the second sync byte and the sum are checked here. IsValidFrame leaves the first sync byte
// and the end byte to SearchFrame's window test, while IsValidRequestFrame checks them itself.
static bool HasGoodSyncAndSum(const std::uint8_t* frame) {
  return frame[1] == FrameSync2 && frame[10] == static_cast<std::uint8_t>(FrameChecksum(frame + 2, PayloadSize) & 0xFF);
}

// An answer must have the direction flag set in the head byte at offset 2, and a request must have
// it clear, so neither check accepts the other's frames.
bool IsValidFrame(const std::uint8_t* frame) { return HasGoodSyncAndSum(frame) && (frame[2] & HeadDirFlag) != 0; }

bool IsValidRequestFrame(const std::uint8_t* frame) {
  return frame[0] == FrameSync1 && frame[11] == FrameEnd && HasGoodSyncAndSum(frame) && (frame[2] & HeadDirFlag) == 0;
}

TPayloadStu PayloadOf(const std::uint8_t* frame) {
  TPayloadStu p;
  std::memcpy(p.Bytes, frame + 2, PayloadSize);
  return p;
}

const char* DeviceErrorText(int code) {
  // The cast folds the code into a signed byte, so 200 and -56 select the same case. Any value
  // without a case gives the unknown text.
  switch (static_cast<std::int8_t>(code)) {
    case DevErrNone:
      return "";
    case DevErrUnsupported:
      return "Unsupported inst!";
    case DevErrIndexRange:
      return "Index out of range!";
    case DevErrInstData:
      return "Inst data error!";
    case DevErrPassword:
      return "The password for the inst is incorrect!";
    case DevErrStorage:
      return "Internal storage error!";
    case DevErrFull:
      return "Full, overflow error!";
    case DevErrNotFound:
      return "Object not found!";
    default:
      return "Unknown error!";
  }
}

void WriteBusConfig(TPayloadStu& payload, const TBusConfigBlock& config) {
  payload.Bytes[1] = static_cast<std::uint8_t>(config.CANBaud & 0xFF);
  payload.Bytes[2] = static_cast<std::uint8_t>(config.RS485Baud & 0xFF);
  // Pri keeps its low five bits and shares byte 3 with the extended-ID flag in the top bit. Byte 4
  // packs the three automatic flags into bits 0 to 2. ReadBusConfig undoes the same masks.
  payload.Bytes[3] = static_cast<std::uint8_t>((config.Pri & 0x1F) | (config.IsExtID ? 0x80 : 0));
  payload.Bytes[4] =
      static_cast<std::uint8_t>((config.AutoStart ? 1 : 0) | (config.AutoRpt ? 2 : 0) | (config.PWMRpt ? 4 : 0));
}

TBusConfigBlock ReadBusConfig(const TPayloadStu& payload) {
  TBusConfigBlock c;
  // The bauds are read back as signed bytes, so a stored byte of 200 comes back as -56.
  c.CANBaud = payload.S8(1);
  c.RS485Baud = payload.S8(2);
  c.Pri = payload.U8(3) & 0x1F;
  c.IsExtID = (payload.U8(3) & 0x80) != 0;
  c.AutoStart = (payload.U8(4) & 1) != 0;
  c.AutoRpt = (payload.U8(4) & 2) != 0;
  c.PWMRpt = (payload.U8(4) & 4) != 0;
  return c;
}

TPayloadStu MakeRequest(TCommand code) {
  TPayloadStu p;
  p.Bytes[0] = code;
  return p;
}

TPayloadStu MakeSetBusConfig(const TBusConfigBlock& config) {
  TPayloadStu p = MakeRequest(CmdSetBusConfig);
  WriteBusConfig(p, config);
  return p;
}

TPayloadStu MakeGetNode(int index) {
  TPayloadStu p = MakeRequest(CmdGetNode);
  p.Bytes[1] = static_cast<std::uint8_t>(index & 0xFF);
  return p;
}

TPayloadStu MakeAddNode(int channel, int addr) {
  TPayloadStu p = MakeRequest(CmdAddNode);
  p.Bytes[1] = static_cast<std::uint8_t>(channel & 0xFF);
  p.Bytes[2] = static_cast<std::uint8_t>(addr & 0xFF);
  return p;
}

TPayloadStu MakeSetInst(int index, std::uint32_t word) {
  TPayloadStu p = MakeRequest(CmdSetInst);
  // The index goes in as 16 bits from offset 2 and the word as 32 bits from offset 4. Byte 1 is
  // left as MakeRequest set it.
  p.SetU16(2, static_cast<std::uint16_t>(index & 0xFFFF));
  p.SetU32(4, word);
  return p;
}

TPayloadStu MakeGetInst(int index) {
  TPayloadStu p = MakeRequest(CmdGetInst);
  p.SetU16(2, static_cast<std::uint16_t>(index & 0xFFFF));
  return p;
}

// The four password bytes fill offsets 1 to 4, and no terminator is copied.
static TPayloadStu MakeWithPassword(TCommand code, const char (&password)[4]) {
  TPayloadStu p = MakeRequest(code);
  std::memcpy(&p.Bytes[1], password, 4);
  return p;
}

TPayloadStu MakeErase() { return MakeWithPassword(CmdErase, ErasePassword); }
TPayloadStu MakeStore() { return MakeWithPassword(CmdStore, StorePassword); }

TPayloadStu MakePoll(std::uint16_t seq, std::uint16_t count) {
  TPayloadStu p = MakeRequest(CmdPoll);
  p.SetU16(2, seq);
  p.SetU16(4, count);
  return p;
}

TPayloadStu MakeAnswer(std::uint8_t code) {
  TPayloadStu p;
  // An answer head keeps only the code bits under HeadCodeMask and adds the direction flag.
  p.Bytes[0] = static_cast<std::uint8_t>(HeadDirFlag | (code & HeadCodeMask));
  return p;
}

TPayloadStu MakeErrorAnswer(std::uint8_t code, int error) {
  TPayloadStu p;
  // An error answer also sets the error flag and puts the low byte of the error at offset 1.
  p.Bytes[0] = static_cast<std::uint8_t>(HeadDirFlag | HeadErrorFlag | (code & HeadCodeMask));
  p.Bytes[1] = static_cast<std::uint8_t>(error & 0xFF);
  return p;
}

TCounts ReadCounts(const TPayloadStu& answer) { return {answer.U8(1), answer.U16(2)}; }

TNodeAnswer ReadNodeAnswer(const TPayloadStu& answer) { return {answer.S8(1), answer.U8(2)}; }

std::uint32_t ReadInstAnswer(const TPayloadStu& answer) { return answer.U32(4); }

std::uint16_t ReadTickAnswer(const TPayloadStu& answer) { return answer.U16(2); }

TReport ReadReport(const TPayloadStu& payload) {
  TReport r;
  r.KindByte = payload.U8(1);
  // Kind is chosen from byte 1: the position marker, the PWM marker, and any other value counts as
  // a measurement.
  r.Kind = r.KindByte == ReportKindPos   ? TReportKind::Position
           : r.KindByte == ReportKindPWM ? TReportKind::PWM
                                         : TReportKind::Measurement;
  // Temperature comes from the same byte 1 as the kind, read signed.
  r.Temperature = payload.S8(1);
  r.Bus = payload.S8(2);
  r.Addr = payload.U8(3);
  r.Tick = payload.U16(4);
  r.Value = payload.S16(6);
  return r;
}

TPayloadStu MakeReport(int kindByte, int bus, int addr, std::uint16_t tick, int value) {
  TPayloadStu p;
  p.Bytes[0] = HeadReport;
  p.Bytes[1] = static_cast<std::uint8_t>(kindByte & 0xFF);
  p.Bytes[2] = static_cast<std::uint8_t>(bus & 0xFF);
  p.Bytes[3] = static_cast<std::uint8_t>(addr & 0xFF);
  p.SetU16(4, tick);
  // Only the low 16 bits of the value are kept, so 40000 and -25536 are stored alike.
  p.SetU16(6, static_cast<std::uint16_t>(value & 0xFFFF));
  return p;
}

// Windows with the right edge bytes that fail the check are counted in Rejected. On a match, At is
// the window's start. Otherwise At ends one past the last start that still fits a whole frame.
TFrameSearch SearchFrame(const std::uint8_t* bytes, std::size_t count, TFrameCheck check) {
  TFrameSearch search;
  for (; search.At + FrameSize <= count; ++search.At) {
    const std::uint8_t* window = bytes + search.At;
    if (window[0] != FrameSync1 || window[FrameSize - 1] != FrameEnd) continue;
    if (check(window)) {
      search.Found = true;
      return search;
    }
    ++search.Rejected;
  }
  return search;
}
