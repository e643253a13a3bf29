// The program: FInsCount words of the 256-word buffer FInsBuf, and the edits
// the instruction list makes on it. Every edit prepares the new program,
// writes the whole of it through the writer it was given and keeps the
// change only when the write took it; when the write fails or raises, the
// program in memory is put back as it was (a raised error goes on to the
// caller), so that memory and the table always hold one and the same
// program.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "insprogram.h"
#include "insword.h"

class TProgramDocument {
 public:
  // Writes the first `count` words as the whole program; false, or an error
  // raised, when the table kept what it had.
  using TWriter = std::function<bool(const TInsStu* words, std::int32_t count)>;
  // Writes the fields of the word's new type into a slot; the slot's other
  // bits carry over.
  using TWordEdit = std::function<void(TInsStu& slot)>;

  explicit TProgramDocument(TWriter writer);

  std::int32_t Count() const { return FInsCount; }
  bool IsFull() const { return FInsCount >= MaxInsCount; }
  const TInsStu& Word(std::int32_t index) const { return FInsBuf[static_cast<std::size_t>(index)]; }
  const TInsBuf& Words() const { return FInsBuf; }

  // The program as it was read from the table, without writing.
  void Read(const std::function<std::int32_t(TInsStu* buffer)>& read);

  // The edits. Each returns true when the program changed and was written;
  // false changes nothing (not possible here, nothing to change, or the
  // write failed).
  bool Add(const TWordEdit& edit);                      // a word after the last
  bool Insert(std::int32_t at, const TWordEdit& edit);  // a word at `at`, the rest one down
  bool Edit(std::int32_t at, const TWordEdit& edit);
  bool Delete(std::int32_t at);
  bool Clear();  // the slots keep their words; only the count goes to 0
  bool MoveUp(std::int32_t at);
  bool MoveDown(std::int32_t at);
  bool MoveToTop(std::int32_t at);
  bool MoveToBottom(std::int32_t at);

  // Words appended behind the program, then the whole program written; the
  // result of the write is not looked at and the words stay either way.
  // False, adding nothing, when they do not fit.
  bool AppendAndWrite(const std::function<void(TInsStu& slot, std::size_t index)>& fill, std::size_t count);

  // The program read back from the board replaces this one; an error
  // writing it is dropped (the board's program is what the list shows).
  void Replace(const std::vector<TInsStu>& words);

 private:
  // Runs `prepare` on the program and writes it; puts the program back when
  // `prepare` changed nothing or the write did not take it.
  bool Change(const std::function<bool()>& prepare);

  TWriter FWrite;
  TInsBuf FInsBuf{};
  std::int32_t FInsCount = 0;
};
