// The program document without any widget: each edit writes the whole
// program through its writer and keeps the change only when the write took
// it; a refused or raising write puts memory back as it was.
#include "programdocument.h"

#include <gtest/gtest.h>

#include <vector>

#include "exception.h"

namespace {

// A write to the fake table can end in three ways: the table takes the words, returns false, or
// throws Exception.
enum class TWriteOutcome { Take, Refuse, Raise };

// The table the document writes to: what it holds, and how its next writes
// go.
struct TFakeTable {
  // Held is the words the table last took. It is replaced only by a taken write, so after a
  // refused or raising write it still shows the earlier program.
  std::vector<std::uint32_t> Held;
  // Next decides every following write until a test changes it. It is not reset after one write.
  TWriteOutcome Next = TWriteOutcome::Take;
  // Writes is counted before Next is looked at, so refused and raising writes count too; the edge
  // tests rely on this to show that no write was even tried.
  int Writes = 0;

  // A taken write copies only the Word of the first count slots; other fields of TInsStu are not
  // kept by the fake.
  bool Write(const TInsStu* words, std::int32_t count) {
    ++Writes;
    if (Next == TWriteOutcome::Raise) throw Exception(QStringLiteral("the table is locked"));
    if (Next == TWriteOutcome::Refuse) return false;
    Held.clear();
    for (std::int32_t i = 0; i < count; ++i) Held.push_back(words[i].Word);
    return true;
  }
};

// Returns only the first Count() slots. Words past the program are not included, which is why the
// refused-write test compares Words() slot by slot instead.
std::vector<std::uint32_t> Program(const TProgramDocument& document) {
  std::vector<std::uint32_t> words;
  for (std::int32_t i = 0; i < document.Count(); ++i) words.push_back(document.Word(i).Word);
  return words;
}

// The editor replaces the slot's whole Word. Other fields of the slot stay as the document handed
// them over.
TProgramDocument::TWordEdit Put(std::uint32_t bits) {
  return [bits](TInsStu& slot) { slot.Word = bits; };
}

class ProgramDocumentTest : public testing::Test {
 protected:
  TFakeTable Table;
  // Every write of the document goes through this lambda to Table, so Table.Next decides whether
  // an edit is kept. Table is declared first, so it exists before the document can write.
  TProgramDocument Document{[this](const TInsStu* words, std::int32_t count) { return Table.Write(words, count); }};

  // The document holds words 10, 11, ... as read from the table.
  void ReadWords(int count) {
    // The reader fills the document's buffer, and its return value becomes the document's count.
    Document.Read([count](TInsStu* buffer) {
      for (int i = 0; i < count; ++i) buffer[i].Word = static_cast<std::uint32_t>(10 + i);
      return count;
    });
    // Gives the table the program just read, so table and document agree before any edit is
    // written.
    Table.Held = Program(Document);
  }
};

struct TEditCase {
  const char* Name;
  std::function<bool(TProgramDocument&)> Edit;
  // Each After is traced from 10 11 12 13 14; for example, MoveToTop(3) lifts 13 to the front and
  // gives 13 10 11 12 14.
  std::vector<std::uint32_t> After;  // of the program 10 11 12 13 14
};

class ProgramDocumentEditTest : public ProgramDocumentTest, public testing::WithParamInterface<TEditCase> {};

TEST_P(ProgramDocumentEditTest, WritesTheNewProgramAndKeepsItWhenTheTableTakesIt) {
  ReadWords(5);
  // A kept edit returns true, sets document and table to the same words, and costs exactly one
  // write.
  ASSERT_TRUE(GetParam().Edit(Document));
  EXPECT_EQ(Program(Document), GetParam().After);
  EXPECT_EQ(Table.Held, GetParam().After);
  EXPECT_EQ(Table.Writes, 1);
}

TEST_P(ProgramDocumentEditTest, ARefusedWriteLeavesTheWholeBufferAsItWas) {
  ReadWords(5);
  // The whole buffer is copied, including slots past the count, so a refused edit must also leave
  // untouched the words an edit had shifted beyond the program.
  const TInsBuf before = Document.Words();
  Table.Next = TWriteOutcome::Refuse;
  EXPECT_FALSE(GetParam().Edit(Document));
  EXPECT_EQ(Document.Count(), 5);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Document.Words().begin(),
                         [](const TInsStu& a, const TInsStu& b) { return a.Word == b.Word; }))
      << "every slot, also those past the program";
}

TEST_P(ProgramDocumentEditTest, ARaisingWriteLeavesTheProgramAsItWasAndRaisesOn) {
  ReadWords(5);
  Table.Next = TWriteOutcome::Raise;
  // The table's exception leaves the edit, and the document's words are already back to the
  // program read.
  EXPECT_THROW(GetParam().Edit(Document), Exception);
  EXPECT_EQ(Program(Document), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
}

INSTANTIATE_TEST_SUITE_P(
    Edits, ProgramDocumentEditTest,
    testing::Values(
        TEditCase{"Add", [](TProgramDocument& d) { return d.Add(Put(99)); }, {10, 11, 12, 13, 14, 99}},
        TEditCase{"InsertSecond", [](TProgramDocument& d) { return d.Insert(1, Put(99)); }, {10, 99, 11, 12, 13, 14}},
        TEditCase{"InsertAtTheEnd", [](TProgramDocument& d) { return d.Insert(5, Put(99)); }, {10, 11, 12, 13, 14, 99}},
        TEditCase{"Edit", [](TProgramDocument& d) { return d.Edit(2, Put(99)); }, {10, 11, 99, 13, 14}},
        TEditCase{"DeleteFirst", [](TProgramDocument& d) { return d.Delete(0); }, {11, 12, 13, 14}},
        TEditCase{"DeleteLast", [](TProgramDocument& d) { return d.Delete(4); }, {10, 11, 12, 13}},
        TEditCase{"Clear", [](TProgramDocument& d) { return d.Clear(); }, {}},
        TEditCase{"MoveUp", [](TProgramDocument& d) { return d.MoveUp(2); }, {10, 12, 11, 13, 14}},
        TEditCase{"MoveDown", [](TProgramDocument& d) { return d.MoveDown(2); }, {10, 11, 13, 12, 14}},
        TEditCase{"MoveToTop", [](TProgramDocument& d) { return d.MoveToTop(3); }, {13, 10, 11, 12, 14}},
        TEditCase{"MoveToBottom", [](TProgramDocument& d) { return d.MoveToBottom(1); }, {10, 12, 13, 14, 11}}),
    [](const testing::TestParamInfo<TEditCase>& info) { return std::string(info.param.Name); });

// Edits that cannot be done, or would change nothing, write nothing.
TEST_F(ProgramDocumentTest, EditsAtTheEdgesWriteNothing) {
  ReadWords(5);
  // Insert(5) on five words is allowed, since InsertAtTheEnd takes it, but Insert(6) is past the
  // end. Edit(5) and Delete(5) name a slot one past the last word.
  const std::function<bool()> edits[] = {
      [&] { return Document.MoveUp(0); },       [&] { return Document.MoveToTop(0); },
      [&] { return Document.MoveDown(4); },     [&] { return Document.MoveToBottom(4); },
      [&] { return Document.Delete(-1); },      [&] { return Document.Delete(5); },
      [&] { return Document.Edit(5, Put(1)); }, [&] { return Document.Insert(6, Put(1)); },
  };
  for (const auto& edit : edits) EXPECT_FALSE(edit());
  EXPECT_EQ(Table.Writes, 0);
  EXPECT_EQ(Program(Document), (std::vector<std::uint32_t>{10, 11, 12, 13, 14}));
}

TEST_F(ProgramDocumentTest, AFullProgramTakesNoMoreWords) {
  // The reader returns MaxInsCount, so every slot is in the program.
  ReadWords(MaxInsCount);
  EXPECT_TRUE(Document.IsFull());
  EXPECT_FALSE(Document.Add(Put(1)));
  EXPECT_FALSE(Document.Insert(0, Put(1)));
  // Generated words are refused as well when the program is full, before any write.
  EXPECT_FALSE(Document.AppendAndWrite([](TInsStu& slot, std::size_t) { slot.Word = 1; }, 1));
  EXPECT_EQ(Table.Writes, 0);
  EXPECT_EQ(Document.Count(), MaxInsCount);
}

// A new word takes only the fields its editor writes; the rest of the slot
// carries over from the word that was there.
TEST_F(ProgramDocumentTest, AnInsertedWordStartsFromTheSlotsOldWord) {
  ReadWords(3);
  // The editor keeps the upper bits of the word already in slot 1 and sets the low four bits to 8.
  // Slot 1 held 11, so (11 & ~0xF) | 8 is 0 | 8, which is 8.
  ASSERT_TRUE(Document.Insert(1, [](TInsStu& slot) { slot.Word = (slot.Word & ~0xFu) | 8u; }));
  EXPECT_EQ(Document.Word(1).Word, (11u & ~0xFu) | 8u);
}

TEST_F(ProgramDocumentTest, ClearKeepsTheSlotsWords) {
  ReadWords(3);
  ASSERT_TRUE(Document.Clear());
  EXPECT_EQ(Document.Count(), 0);
  // Count drops to 0, but slot 2 still holds 12.
  EXPECT_EQ(Document.Words()[2].Word, 12u);
}

TEST_F(ProgramDocumentTest, GeneratedWordsStayWhenTheirWriteRaises) {
  ReadWords(2);
  Table.Next = TWriteOutcome::Raise;
  // Word i is 50 + i, so three generated words are 50, 51 and 52. Unlike the other edits, they
  // stay in the program after the write raises.
  EXPECT_THROW(Document.AppendAndWrite([](TInsStu& slot, std::size_t i) { slot.Word = 50 + i; }, 3), Exception);
  EXPECT_EQ(Program(Document), (std::vector<std::uint32_t>{10, 11, 50, 51, 52}));
}

TEST_F(ProgramDocumentTest, ALoadedProgramReplacesThisOneEvenWhenTheTableRaises) {
  ReadWords(4);
  Table.Next = TWriteOutcome::Raise;
  std::vector<TInsStu> loaded(2);
  loaded[0].Word = 7;
  loaded[1].Word = 8;
  // Replace is called outside EXPECT_THROW, so the table's exception must not leave it. The loaded
  // words stand even though the write failed.
  Document.Replace(loaded);
  EXPECT_EQ(Program(Document), (std::vector<std::uint32_t>{7, 8}));
}

TEST_F(ProgramDocumentTest, ReadingMoreWordsThanFitKeepsTheCountInRange) {
  // A count above MaxInsCount is held to MaxInsCount, and a negative count is held to 0.
  Document.Read([](TInsStu*) { return MaxInsCount + 40; });
  EXPECT_EQ(Document.Count(), MaxInsCount);
  Document.Read([](TInsStu*) { return -3; });
  EXPECT_EQ(Document.Count(), 0);
}

}  // namespace
