#include "orderedwork.h"

#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The processor time the calling thread has used, in nanoseconds: unlike
// the wall clock, it leaves out the time the thread waited for a processor.
std::int64_t ThreadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// What both threads share. The pool's thread holds it too: it may start
// only after the calling thread made and used every item and returned, and
// then finds no item left to claim and touches nothing else. Each item's
// time is added before the item is marked made, so the calling thread sees
// all of it once every item is made.
struct TSharedWork {
  explicit TSharedWork(int count, const std::function<void(int)>& make) : Made(std::size_t(count)), Make(make) {}

  // Claims the next item not yet claimed and makes it; false when none is
  // left.
  bool MakeNext() {
    const int item = Next.fetch_add(1, std::memory_order_relaxed);
    if (item >= static_cast<int>(Made.size())) return false;
    const std::int64_t start = ThreadNanoseconds();
    Make(item);
    Nanoseconds.fetch_add(ThreadNanoseconds() - start, std::memory_order_relaxed);
    Made[std::size_t(item)].store(true, std::memory_order_release);
    return true;
  }

  bool IsMade(int item) const { return Made[std::size_t(item)].load(std::memory_order_acquire); }

  std::atomic<int> Next{0};
  std::vector<std::atomic<bool>> Made;
  std::function<void(int)> Make;
  std::atomic<std::int64_t> Nanoseconds{0};  // of processor time in `make`, of the items made
};

}  // namespace

double MakeAndUseInOrder(int count, const std::function<void(int)>& make, const std::function<void(int)>& use,
                         bool together) {
  if (count <= 0) return 0;
  auto shared = std::make_shared<TSharedWork>(count, make);
  // Not waited for: a pool thread that starts late finds nothing to make.
  if (together && count > 1 && QThread::idealThreadCount() > 1) {
    QThreadPool::globalInstance()->tryStart([shared] {
      while (shared->MakeNext()) {
      }
    });
  }
  for (int item = 0; item < count; ++item) {
    // While the item is being made on the other thread, make the next ones.
    while (!shared->IsMade(item)) {
      if (!shared->MakeNext()) std::this_thread::yield();
    }
    use(item);
  }
  return static_cast<double>(shared->Nanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}
