/*
 * Writes a text log of frames, one line per frame: the direction text, then each byte as two hex
 * digits. When stamping is on, each line starts with the milliseconds elapsed since Open.
 */
#include "framelog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

std::string FormatFrameLine(const char* direction, const std::uint8_t* bytes, std::size_t count) {
  std::string line = direction;
  for (std::size_t i = 0; i < count; ++i) {
    char hex[4];
    // Four bytes hold the space, two digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
    line += hex;
  }
  return line;
}

bool TFrameLog::Open(const std::string& path, std::string& error) {
  FFile.open(path, std::ios::out | std::ios::trunc);
  // The clock starts at Open even when opening fails.
  FOpened = std::chrono::steady_clock::now();
  if (!FFile.is_open()) error = "cannot write " + path + ": " + std::strerror(errno);
  return FFile.is_open();
}

void TFrameLog::Write(const char* direction, const std::uint8_t* bytes, std::size_t count) {
  // When the file is not open, frames are dropped without any error.
  if (!FFile.is_open()) return;
  if (FStamped) {
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - FOpened).count();
    char stamp[32];
    // For example, 1234567 µs prints as "1234.567 ".
    std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(us / 1000),
                  static_cast<long long>(us % 1000));
    FFile << stamp;
  }
  // std::endl flushes after every line, so each frame reaches the file as soon as it is logged.
  FFile << FormatFrameLine(direction, bytes, count) << std::endl;
}
