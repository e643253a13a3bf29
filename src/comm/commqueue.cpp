/*
 * Implements the locked byte ring. Put copies in at the write index and Get copies out at the read
 * index, each in at most two pieces when the span wraps past the end of storage. Every member
 * takes the same mutex, so a purge or resize on one thread never interleaves with a copy on
 * another. One slot always stays empty, so equal indices mean an empty ring.
 */
#include "commqueue.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "commerror.h"

// A failed allocation does not escape the constructor: the queue falls back to no storage, on
// which Put and Get return 0 and HasStorage reports false.
TCommQueue::TCommQueue(std::int32_t capacity) : FCapacity(capacity) {
  try {
    SetSize(capacity);
  } catch (const EComm32Error&) {
    SetSize(0);
  }
}

TCommQueue::~TCommQueue() = default;

void TCommQueue::SetSize(std::int32_t size) {
  std::lock_guard<std::mutex> lock(FLock);
  FRead = 0;
  FWrite = 0;
  if (size <= 0) {
    FStorage.reset();
    FCapacity = 0;
    return;
  }
  // The nothrow form of new turns out-of-memory into a null pointer, reported as EComm32Error 1.
  // In that case the old storage and capacity stay, though both indices were already reset to 0.
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(size)]);
  if (!block) throw EComm32Error(1);
  FStorage = std::move(block);
  FCapacity = size;
}

namespace {

// (a - b) mod capacity for indices in 0 .. capacity - 1, without overflow.
std::int32_t RingDistance(std::int32_t a, std::int32_t b, std::int32_t capacity) {
  // Widening to 64 bits keeps the difference from overflowing. A negative difference gets one
  // capacity added: a 2, b 7, capacity 10 gives 5.
  const std::int64_t d = static_cast<std::int64_t>(a) - b;
  return static_cast<std::int32_t>(d < 0 ? d + capacity : d);
}

}  // namespace

std::int32_t TCommQueue::Put(const std::uint8_t* bytes, std::int32_t count) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FStorage || count <= 0 || !bytes) return 0;
  // With capacity 10, read 7 and write 2, five bytes are filled and 10 - 1 - 5 = 4 are free.
  const std::int32_t free = FCapacity - 1 - RingDistance(FWrite, FRead, FCapacity);
  const std::int32_t n = std::min(count, free);
  const std::int32_t first = std::min(n, FCapacity - FWrite);
  std::memcpy(FStorage.get() + FWrite, bytes, static_cast<std::size_t>(first));
  // This copy takes whatever did not fit before the end of storage; it copies zero bytes when no
  // wrap happens.
  std::memcpy(FStorage.get(), bytes + first, static_cast<std::size_t>(n - first));
  // With write 8, n 4 and capacity 10, RingDistance(8, 6, 10) gives 2, the same as (8 + 4) mod 10.
  FWrite = RingDistance(FWrite, FCapacity - n, FCapacity);  // FWrite + n, wrapped
  return n;
}

std::int32_t TCommQueue::Get(std::uint8_t* buffer, std::int32_t count) {
  std::lock_guard<std::mutex> lock(FLock);
  if (!FStorage || count <= 0 || !buffer) return 0;
  const std::int32_t n = std::min(count, RingDistance(FWrite, FRead, FCapacity));
  const std::int32_t first = std::min(n, FCapacity - FRead);
  std::memcpy(buffer, FStorage.get() + FRead, static_cast<std::size_t>(first));
  std::memcpy(buffer + first, FStorage.get(), static_cast<std::size_t>(n - first));
  FRead = RingDistance(FRead, FCapacity - n, FCapacity);  // FRead + n, wrapped
  return n;
}

void TCommQueue::Clear() {
  std::lock_guard<std::mutex> lock(FLock);
  FRead = 0;
  FWrite = 0;
}

std::int32_t TCommQueue::Capacity() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCapacity;
}

std::int32_t TCommQueue::Filled() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FStorage ? RingDistance(FWrite, FRead, FCapacity) : 0;
}

bool TCommQueue::HasStorage() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FStorage != nullptr;
}

void TCommQueue::SetIndices(std::int32_t read, std::int32_t write) {
  std::lock_guard<std::mutex> lock(FLock);
  const auto inRange = [this](std::int32_t index) { return index >= 0 && index < FCapacity; };
  // Out-of-range indices are ignored rather than clamped, and the ring stays as it was.
  if (!FStorage || !inRange(read) || !inRange(write)) return;
  FRead = read;
  FWrite = write;
}

std::int32_t TCommQueue::ReadIndex() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FRead;
}

std::int32_t TCommQueue::WriteIndex() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FWrite;
}
