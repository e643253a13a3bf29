// The block summaries of a series chunk: the extremes of runs of blocks,
// taken several at a time, and the summaries kept across growth.
#include "blockranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Every length around the width taken at once, at every start within it, with
// the extreme anywhere (the ends of the value range included).
TEST(BlockRanges, TheExtremesOfAnyRunAreThoseOfEveryValue) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<std::int16_t> values(80);
  for (int round = 0; round < 200; ++round) {
    for (std::int16_t& v : values) v = static_cast<std::int16_t>(round % 3 == 0 ? value(random) % 5 : value(random));
    if (round % 7 == 0) values[random() % values.size()] = -32768;
    if (round % 11 == 0) values[random() % values.size()] = 32767;
    for (std::size_t from = 0; from < 9; ++from) {
      for (std::size_t to = from + 1; to <= values.size(); ++to) {
        const std::int16_t* first = values.data() + from;
        const std::int16_t* last = values.data() + to;
        ASSERT_EQ(LowestOf(first, last), *std::min_element(first, last)) << round << ": " << from << ".." << to;
        ASSERT_EQ(HighestOf(first, last), *std::max_element(first, last)) << round << ": " << from << ".." << to;
      }
    }
  }
}

// 100 blocks of 16 points added one by one, with growth in between, and
// the points of each block.
struct TFilledBlocks {
  TBlockRanges Blocks;
  std::vector<std::vector<std::int16_t>> Points;
  TFilledBlocks() {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> value(-3, 3);  // many equal values
    for (int block = 0; block < 100; ++block) {
      if (Blocks.Size() == Blocks.Capacity()) Blocks.Reserve(Blocks.Capacity() + 1 + block / 3);
      Points.emplace_back();
      for (int at = 0; at < 16; ++at) {
        const auto raw = static_cast<std::int16_t>(value(random));
        Points.back().push_back(raw);
        if (at == 0) {
          Blocks.StartBlock(raw);
        } else {
          Blocks.AddToLastBlock(raw, static_cast<std::uint8_t>(at));
        }
      }
    }
  }
};

// Each block has the range of its points and the places of its first
// lowest and first highest point.
void ExpectRangesOf(const TBlockRanges& blocks, const std::vector<std::vector<std::int16_t>>& points) {
  ASSERT_EQ(blocks.Size(), points.size());
  for (std::uint32_t b = 0; b < blocks.Size(); ++b) {
    const std::vector<std::int16_t>& p = points[b];
    const auto lowest = std::min_element(p.begin(), p.end()), highest = std::max_element(p.begin(), p.end());
    EXPECT_EQ(blocks.Lowest()[b], *lowest) << b;
    EXPECT_EQ(blocks.Highest()[b], *highest) << b;
    EXPECT_EQ(blocks.LowestAt(b), lowest - p.begin()) << b << ": the first of equal lowest points";
    EXPECT_EQ(blocks.HighestAt(b), highest - p.begin()) << b << ": the first of equal highest points";
  }
}

TEST(BlockRanges, BlocksKeepTheirRangesAndFirstExtremesAcrossGrowth) {
  const TFilledBlocks filled;
  EXPECT_GE(filled.Blocks.MemoryBytes(), filled.Blocks.Size() * 6u);
  ExpectRangesOf(filled.Blocks, filled.Points);
}

// A closed chunk's blocks move to memory its store keeps: they read the
// same there, with no memory of their own, and stay there when the chunk
// itself moves (as the store's list of chunks grows).
TEST(BlockRanges, BlocksMovedElsewhereReadTheSame) {
  TFilledBlocks filled;
  ASSERT_LT(filled.Blocks.Size(), filled.Blocks.Capacity()) << "the move must drop the unused room";
  std::vector<char> elsewhere(filled.Blocks.BytesHeld() + 2, '\x5a');
  filled.Blocks.MoveTo(elsewhere.data() + 2);  // after two bytes that must stay
  EXPECT_EQ(filled.Blocks.MemoryBytes(), 0u);
  EXPECT_EQ(filled.Blocks.Capacity(), filled.Blocks.Size());
  ExpectRangesOf(filled.Blocks, filled.Points);
  TBlockRanges moved = std::move(filled.Blocks);
  ExpectRangesOf(moved, filled.Points);
  EXPECT_EQ(filled.Blocks.Size(), 0u) << "the one moved from holds nothing";
  EXPECT_EQ(elsewhere[1], '\x5a') << "nothing written before the memory given";
}

}  // namespace
