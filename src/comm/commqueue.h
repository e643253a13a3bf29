// The byte ring between the serial port's threads and the user-interface
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// A byte ring with one producer and one consumer. Holds at most capacity - 1
// bytes, so that a full ring never looks empty. A lock guards the indices so
// that purges and resizing from one thread never race the other thread.
class TCommQueue {
 public:
  explicit TCommQueue(std::int32_t capacity);
  virtual ~TCommQueue();
  TCommQueue(const TCommQueue&) = delete;
  TCommQueue& operator=(const TCommQueue&) = delete;

  void SetSize(std::int32_t size);  // empties; raises EComm32Error 1 when out of memory
  std::int32_t Put(const std::uint8_t* bytes, std::int32_t count);
  std::int32_t Get(std::uint8_t* buffer, std::int32_t count);
  void Clear();

  std::int32_t Capacity() const;
  std::int32_t Filled() const;
  bool HasStorage() const;

  // For tests of the wrapping: place both indices.
  void SetIndices(std::int32_t read, std::int32_t write);
  std::int32_t ReadIndex() const;
  std::int32_t WriteIndex() const;

 private:
  mutable std::mutex FLock;
  std::int32_t FCapacity = 0;
  std::int32_t FRead = 0;
  std::int32_t FWrite = 0;
  std::unique_ptr<std::uint8_t[]> FStorage;
};
