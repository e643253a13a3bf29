// What load leaves in a database file: the board's settings, nodes and
// program, with what the board does not keep taken from the file.
#include "loadedsetup.h"

#include <gtest/gtest.h>

#include "transfer.h"

namespace {

// Nodes are matched to the file's by channel and address. The expected list keeps the board's
// order and takes Angle and Interv from a matching file node. The file's (2, 3) "Gone" is dropped
// because the board does not report it.
TEST(LoadedSetupTest, TheBoardsSetUpWithTheNamesTheFileGaveItsNodes) {
  TSetup file;
  file.Config.COMPort = "/dev/ttyUSB0";
  file.Config.ViewFlag = 5;
  file.Config.MakePos = true;
  file.Config.Verify = false;
  file.Config.CANBaud = 1;
  file.Nodes = {MakeNode("Shoulder", 1, 5, 30, 600), MakeNode("Gone", 2, 3, 10, 100), MakeNode("Wrist", 2, 9, 20, 500)};
  file.Words = {TInsStu{0x11111111}};

  TBusConfigBlock board;
  board.CANBaud = 4;
  board.RS485Baud = 6;
  board.Pri = 17;
  board.IsExtID = true;
  board.AutoRpt = true;
  const std::vector<TNodeStu> boardNodes = {LoadedNode(0, {2, 9}), LoadedNode(1, {1, 6}), LoadedNode(2, {1, 5})};
  const std::vector<TInsStu> words = {TInsStu{0x22222222}, TInsStu{0x33333333}};

  const TSetup loaded = LoadedSetup(file, board, boardNodes, words);
  // The bus settings come wholly from the board's block, while the port, view flag, MakePos and
  // Verify, which the block does not hold, stay as the file had them.
  EXPECT_EQ(BusConfigOf(loaded.Config), board);
  EXPECT_EQ(loaded.Config.COMPort, "/dev/ttyUSB0");
  EXPECT_EQ(loaded.Config.ViewFlag, 5);
  EXPECT_TRUE(loaded.Config.MakePos);
  EXPECT_FALSE(loaded.Config.Verify);
  ASSERT_EQ(loaded.Nodes.size(), 3u);
  const auto fields = [](const TNodeStu& n) {
    return std::make_tuple(n.NodeName, n.Channel, n.Addr, n.Angle, n.Interv);
  };
  EXPECT_EQ(fields(loaded.Nodes[0]), std::make_tuple(QString("Wrist"), 2, 9, 20, 500));
  // The board's (1, 6) has no node in the file, so it gets the name and the 60 and 50 seen here
  // rather than any file values.
  EXPECT_EQ(fields(loaded.Nodes[1]), std::make_tuple(QString("Node2"), 1, 6, 60, 50));
  EXPECT_EQ(fields(loaded.Nodes[2]), std::make_tuple(QString("Shoulder"), 1, 5, 30, 600));
  // The program is the board's two words; the file's single word is not kept.
  EXPECT_EQ(loaded.Words.size(), 2u);
  EXPECT_EQ(loaded.Words[1].Word, 0x33333333u);
}

}  // namespace
