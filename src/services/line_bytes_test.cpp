#include "services/line_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace morval {
namespace {

template <bool kOrHigh>
const std::uint8_t* oneAtATime(const std::uint8_t* at, const std::uint8_t* end) {
  while (at != end && !line_bytes::isSought<kOrHigh>(*at)) ++at;
  return at;
}

// Every length a block, a word and a tail can make, with one sought byte
// at every place, after a tab (a control byte that is not sought) and
// after the bytes that make a word's flags false beyond the first.
TEST(LineBytesTest, FindsTheFirstSoughtByteAtEveryPlaceAsOneAtATime) {
  const std::vector<std::uint8_t> sought{0x0D, 0x0A, 0x00, 0x1A, 0x80, 0xB3, 0xFF};
  const std::vector<std::uint8_t> before{'a', 0x09, 0x1F, 0x7F, 0x20};
  for (std::size_t size = 0; size <= 40; ++size) {
    for (std::uint8_t filler : before) {
      for (std::uint8_t mark : sought) {
        for (std::size_t place = 0; place <= size; ++place) {
          std::vector<std::uint8_t> bytes(size, filler);
          if (place < size) bytes[place] = mark;
          if (place + 1 < size) bytes[place + 1] = 0x0D;  // a later one is not the first
          const std::uint8_t* start = bytes.data();
          const std::uint8_t* end = start + bytes.size();
          ASSERT_EQ(line_bytes::find(start, end) - start, oneAtATime<false>(start, end) - start)
              << size << " " << int(filler) << " " << int(mark) << " " << place;
          ASSERT_EQ(line_bytes::find<true>(start, end) - start,
                    oneAtATime<true>(start, end) - start)
              << size << " " << int(filler) << " " << int(mark) << " " << place;
        }
      }
    }
  }
}

// A block's map gives, from every place, the line byte find gives, for
// blocks of every length up to a full one with line bytes scattered.
TEST(LineBytesTest, ABlockMapFindsWhatASearchFinds) {
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const std::uint8_t kinds[] = {'a', ' ', 0x09, 0x0D, 0x0A, 0x00, 0x1A, 0x1F, 0xB3};
  line_bytes::BlockMap map;
  for (std::size_t count : {0, 1, 15, 16, 17, 63, 64, 65, 130, 511, 512}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t> block(512, 0x0D);  // past the count: not the block's
      int spacing = 1 + round % 7 * 11;
      for (std::size_t i = 0; i < count; ++i)
        block[i] = next() % spacing == 0 ? kinds[next() % 9] : 'x';
      map.map(block.data(), count);
      const std::uint8_t* end = block.data() + count;
      for (std::size_t from = 0; from <= count; ++from)
        ASSERT_EQ(map.next(from), static_cast<std::size_t>(
                                      line_bytes::find(block.data() + from, end) - block.data()))
            << count << " " << round << " " << from;
    }
  }
}

}  // namespace
}  // namespace morval
