// Memory for the few large arrays of a long run's summaries (a store's
// chunk list, the marks of its paged chunks, the block summaries of its
// closed chunks), in huge pages where the system gives them.
//
// A drawing of a whole run touches these arrays at every pixel column's
// end, a few hundred bytes in each of thousands of places. In pages of 4 kB
// that is a page for nearly every column; on a machine that has let memory
// untouched for a while go cold (a virtual machine whose host reclaims it)
// each first touch of a page costs microseconds, and a drawing after a
// pause waits tens of milliseconds for them. Huge pages of 2 MB hold such
// an array in a handful of pages, and cost fewer misses of the address
// cache on any machine.
//
// Arrays of less than a megabyte come from the ordinary heap. Larger ones
// are mapped on their own, aligned to and rounded up to 2 MB, and advised
// as huge-page memory; where the system does without huge pages they are
// ordinary mapped memory.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

// The bytes an array of `bytes` takes: the rounded size of a large one.
std::size_t LargeArrayFootprint(std::size_t bytes);
void* AllocateLargeArray(std::size_t bytes);
void FreeLargeArray(void* memory, std::size_t bytes);

template <typename T>
class TLargeArrayAllocator {
 public:
  using value_type = T;
  static_assert(alignof(T) <= alignof(std::max_align_t));

  TLargeArrayAllocator() = default;
  template <typename U>
  explicit TLargeArrayAllocator(const TLargeArrayAllocator<U>&) {}

  T* allocate(std::size_t count) {
    if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(AllocateLargeArray(count * sizeof(T)));
  }
  void deallocate(T* memory, std::size_t count) { FreeLargeArray(memory, count * sizeof(T)); }

  template <typename U>
  bool operator==(const TLargeArrayAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const TLargeArrayAllocator<U>&) const {
    return false;
  }
};

// Room for many small pieces that live as long as the arena, taken one
// after another from extents that grow with what the arena holds (by an
// eighth of it, and by huge pages from 2 MB on): a store of a few chunks
// takes a few kilobytes, a store of days lies in huge pages. Pieces never
// move.
class TLargeArena {
 public:
  // `bytes` of room at an address that is a multiple of `alignment` (a
  // power of two up to 64).
  void* Take(std::size_t bytes, std::size_t alignment);
  // The bytes of its extents, all of them.
  std::size_t MemoryBytes() const { return FExtents ? FExtents->Bytes : 0; }

 private:
  // Made with the first piece, so that an arena that holds none takes no
  // more than a pointer: a store has one, and a short store counts bytes.
  struct TExtents {
    struct TExtent {
      char* Memory;
      std::size_t Bytes;
    };
    std::vector<TExtent> All;
    std::size_t Used = 0;  // of the last one
    std::size_t Bytes = 0;
    TExtents() = default;
    TExtents(const TExtents&) = delete;
    TExtents& operator=(const TExtents&) = delete;
    ~TExtents();
  };
  std::unique_ptr<TExtents> FExtents;
};
