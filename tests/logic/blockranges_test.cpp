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

// Blocks of 16 points added one by one, with growth in between: each block
// keeps its range and the place of its first lowest and first highest point.
TEST(BlockRanges, BlocksKeepTheirRangesAndFirstExtremesAcrossGrowth) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(-3, 3);  // many equal values
  TBlockRanges blocks;
  std::vector<std::vector<std::int16_t>> points;
  for (int block = 0; block < 100; ++block) {
    if (blocks.Size() == blocks.Capacity()) blocks.Reserve(blocks.Capacity() + 1 + block / 3);
    points.emplace_back();
    for (int at = 0; at < 16; ++at) {
      const auto raw = static_cast<std::int16_t>(value(random));
      points.back().push_back(raw);
      if (at == 0) {
        blocks.StartBlock(raw);
      } else {
        blocks.AddToLastBlock(raw, static_cast<std::uint8_t>(at));
      }
    }
  }
  ASSERT_EQ(blocks.Size(), 100u);
  EXPECT_GE(blocks.MemoryBytes(), blocks.Size() * 6u);
  for (std::uint32_t b = 0; b < blocks.Size(); ++b) {
    const std::vector<std::int16_t>& p = points[b];
    const auto lowest = std::min_element(p.begin(), p.end()), highest = std::max_element(p.begin(), p.end());
    EXPECT_EQ(blocks.Lowest()[b], *lowest) << b;
    EXPECT_EQ(blocks.Highest()[b], *highest) << b;
    EXPECT_EQ(blocks.LowestAt(b), lowest - p.begin()) << b << ": the first of equal lowest points";
    EXPECT_EQ(blocks.HighestAt(b), highest - p.begin()) << b << ": the first of equal highest points";
  }
}

}  // namespace
