// Program with its read-back, pressed in the real window against
// servo-board-sim: a board that keeps one word, one node or one setting
// wrong (--corrupt) is named by that difference, a board that keeps
// everything says verified, and the database stays as it was either way.
#include <gtest/gtest.h>

#include "programfixture.h"
#include "windowcontrols.h"

namespace {

class VerifySimTest : public TProgramFixture {};

TEST_F(VerifySimTest, EachCorruptionIsTheFirstDifferenceAndAGoodBoardSaysVerified) {
  struct TCase {
    QStringList Options;
    QString Says;
  };
  const TCase cases[] = {
      {{}, "Program verified: 2 nodes, 20 words"},
      {{"--corrupt", "word:17"}, "Word 17: sent 0x012C0311, board holds 0x012C0111"},
      {{"--corrupt", "node:1"}, "Node 1: sent CAN 05, board holds CAN 04"},
      {{"--corrupt", "setting:AutoStart"}, "Setting AutoStart: sent on, board holds off"},
      {{"--corrupt", "word:20", "--corrupt", "node:2"}, "Node 2: sent RS485 09, board holds RS485 08"},
  };
  MakeDatabase();
  SqlNode("Shoulder", 1, 5);
  SqlNode("Elbow", 2, 9);
  std::vector<std::uint32_t> words(20, 0x00640009);
  words[16] = 0x012C0311;
  PutProgram(words);
  for (const TCase& c : cases) {
    const std::string options = c.Options.join(' ').toStdString();
    PlugVirtualBoardInto(1, c.Options);
    CreateProgram();
    ASSERT_TRUE(CommMod->Uart.Active()) << options;
    const QByteArray file = FileDigest();
    Ctl::ProgramBtn()->click();
    EXPECT_EQ(Status(), c.Says) << options;
    EXPECT_EQ(FileDigest(), file) << options;
    EXPECT_EQ(ProgramInMemory(), words) << options;
    DestroyProgram();
    Sim.reset();
  }
}

}  // namespace
