/*
 * Applies the list's edits to the fixed word buffer through Change. Change snapshots the buffer
 * and count, runs the edit and writes the whole program, and discards the snapshot only when both
 * succeed. AppendAndWrite and Replace write without this snapshot and keep their words whatever
 * the write does.
 */
#include "programdocument.h"

#include <algorithm>
#include <utility>

#include "exception.h"

namespace {

// Keeps a copy of the program and puts it back when it goes out of scope,
// unless the change was kept.
class TProgramRestore {
 public:
  // Copies the whole buffer, so every edit costs a full copy of it.
  TProgramRestore(TInsBuf& words, std::int32_t& count)
      : FWords(words), FCount(count), FSavedWords(words), FSavedCount(count) {}
  // Also runs while an exception from `prepare` or the writer unwinds, so a raised write restores
  // the program too.
  ~TProgramRestore() {
    if (FKept) return;
    FWords = FSavedWords;
    FCount = FSavedCount;
  }
  TProgramRestore(const TProgramRestore&) = delete;
  TProgramRestore& operator=(const TProgramRestore&) = delete;

  void Keep() { FKept = true; }

 private:
  TInsBuf& FWords;
  std::int32_t& FCount;
  const TInsBuf FSavedWords;
  const std::int32_t FSavedCount;
  bool FKept = false;
};

}  // namespace

TProgramDocument::TProgramDocument(TWriter writer) : FWrite(std::move(writer)) {}

void TProgramDocument::Read(const std::function<std::int32_t(TInsStu* buffer)>& read) {
  // Clamps the count, so a negative count read gives 0 and a count past MaxInsCount gives
  // MaxInsCount, keeping later indexing within the buffer.
  FInsCount = std::clamp(read(FInsBuf.data()), 0, MaxInsCount);
}

bool TProgramDocument::Change(const std::function<bool()>& prepare) {
  TProgramRestore restore(FInsBuf, FInsCount);
  // A false `prepare` skips the write entirely, and the restore undoes any partial change it made.
  if (!prepare() || !FWrite(FInsBuf.data(), FInsCount)) return false;
  restore.Keep();
  return true;
}

bool TProgramDocument::Add(const TWordEdit& edit) {
  // Checked before Change, so a full program is neither touched nor written.
  if (IsFull()) return false;
  return Change([&] {
    edit(FInsBuf[static_cast<std::size_t>(FInsCount)]);
    ++FInsCount;
    return true;
  });
}

// The slot opened at `at` still holds the word that was there: the bits the
// new type does not use carry over from it.
bool TProgramDocument::Insert(std::int32_t at, const TWordEdit& edit) {
  return Change([&] {
    if (!OpenInsSlot(FInsBuf, FInsCount, at)) return false;
    edit(FInsBuf[static_cast<std::size_t>(at)]);
    ++FInsCount;
    return true;
  });
}

bool TProgramDocument::Edit(std::int32_t at, const TWordEdit& edit) {
  // Out-of-range indexes return before any snapshot or write.
  if (at < 0 || at >= FInsCount) return false;
  return Change([&] {
    edit(FInsBuf[static_cast<std::size_t>(at)]);
    return true;
  });
}

bool TProgramDocument::Delete(std::int32_t at) {
  return Change([&] {
    if (!CloseInsSlot(FInsBuf, FInsCount, at)) return false;
    --FInsCount;
    return true;
  });
}

bool TProgramDocument::Clear() {
  return Change([&] {
    FInsCount = 0;
    return true;
  });
}

bool TProgramDocument::MoveUp(std::int32_t at) {
  return Change([&] { return SwapInsWords(FInsBuf, FInsCount, at - 1, at); });
}

bool TProgramDocument::MoveDown(std::int32_t at) {
  return Change([&] { return SwapInsWords(FInsBuf, FInsCount, at, at + 1); });
}

bool TProgramDocument::MoveToTop(std::int32_t at) {
  return Change([&] { return MoveInsToTop(FInsBuf, FInsCount, at); });
}

bool TProgramDocument::MoveToBottom(std::int32_t at) {
  return Change([&] { return MoveInsToBottom(FInsBuf, FInsCount, at); });
}

bool TProgramDocument::AppendAndWrite(const std::function<void(TInsStu& slot, std::size_t index)>& fill,
                                      std::size_t count) {
  // FInsCount stays within MaxInsCount, so this difference is never negative.
  if (count > static_cast<std::size_t>(MaxInsCount - FInsCount)) return false;
  for (std::size_t i = 0; i < count; ++i) {
    fill(FInsBuf[static_cast<std::size_t>(FInsCount)], i);
    ++FInsCount;
  }
  FWrite(FInsBuf.data(), FInsCount);
  return true;
}

void TProgramDocument::Replace(const std::vector<TInsStu>& words) {
  // Words beyond the buffer's size are dropped.
  const std::size_t count = std::min(words.size(), FInsBuf.size());
  std::copy_n(words.begin(), count, FInsBuf.begin());
  FInsCount = static_cast<std::int32_t>(count);
  try {
    // Only Exception is swallowed; any other thrown type still reaches the caller.
    FWrite(FInsBuf.data(), FInsCount);
  } catch (const Exception&) {
  }
}
