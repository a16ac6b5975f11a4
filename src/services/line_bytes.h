// The bytes a sequential file's line is read up to: CR and LF end it, NUL
// is dropped and 1Ah ends the data. Lines are mostly plain text, so the
// next of them is found many bytes at a time where the machine can; the
// look at a list's form before a run finds them the same way, and high
// bytes (80h or more) too.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morval::line_bytes {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kNul = 0x00;
constexpr std::uint8_t kEndMark = 0x1A;

constexpr std::array<bool, 256> kLineBytes = [] {
  std::array<bool, 256> special{};
  special[kCr] = special[kLf] = special[kNul] = special[kEndMark] = true;
  return special;
}();

constexpr bool isHigh(std::uint8_t byte) { return byte >= 0x80; }

template <bool kOrHigh>
constexpr bool isSought(std::uint8_t byte) {
  return kLineBytes[byte] || (kOrHigh && isHigh(byte));
}

// The first CR, LF, NUL or 1Ah in [start, end), or with kOrHigh the first
// of those or a high byte. All four are control bytes, so the bytes are
// looked at many at a time for one below 20h (or one with its top bit),
// and only those are looked up.
template <bool kOrHigh = false>
const std::uint8_t* find(const std::uint8_t* start, const std::uint8_t* end) {
  const std::uint8_t* at = start;
#if defined(__SSE2__)
  // Sixteen at a time: a byte is below 20h when its minimum with 1Fh is itself.
  const __m128i kLastControl = _mm_set1_epi8(0x1F);
  while (end - at >= 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    auto flagged = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, kLastControl), block)));
    if constexpr (kOrHigh) flagged |= static_cast<unsigned>(_mm_movemask_epi8(block));
    for (; flagged != 0; flagged &= flagged - 1) {
      const std::uint8_t* candidate = at + std::countr_zero(flagged);
      if (isSought<kOrHigh>(*candidate)) return candidate;
    }
    at += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    while (end - at >= 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      // Flags the first byte below 20h (or high) exactly; flags after it
      // may be false.
      std::uint64_t flagged = (word - kOnes * 0x20) & ~word;
      if constexpr (kOrHigh) flagged |= word;
      flagged &= kHighBits;
      if (flagged == 0) {
        at += 8;
        continue;
      }
      at += std::countr_zero(flagged) / 8;
      if (isSought<kOrHigh>(*at)) return at;
      ++at;
    }
  }
  while (at != end && !isSought<kOrHigh>(*at)) ++at;
  return at;
}

// Where the line bytes of one block stand, a bit for each byte, mapped
// once when the block is read: each line taken from the block then finds
// its end in a few steps, where a search of its bytes would stop at every
// line end on a branch it cannot foresee.
class BlockMap {
 public:
  static constexpr std::size_t kBlockBytes = 512;

  void map(const std::uint8_t* block, std::size_t count) {
    count_ = count;
    for (std::size_t word = 0; word * 64 < count; ++word)
      words_[word] = wordAt(block + word * 64, std::min<std::size_t>(64, count - word * 64));
  }
  // The place of the first line byte from `from` on, or the block's count.
  std::size_t next(std::size_t from) const {
    for (std::size_t word = from / 64; word * 64 < count_; ++word) {
      std::uint64_t flagged = words_[word];
      if (word == from / 64) flagged &= ~std::uint64_t{0} << (from % 64);
      if (flagged != 0) return std::min(count_, word * 64 + std::countr_zero(flagged));
    }
    return count_;
  }

 private:
  static std::uint64_t wordAt(const std::uint8_t* bytes, std::size_t size) {
    std::uint64_t flagged = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    for (; at + 16 <= size; at += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(kCr)),
                                                _mm_cmpeq_epi8(block, _mm_set1_epi8(kLf))),
                                   _mm_or_si128(_mm_cmpeq_epi8(block, _mm_setzero_si128()),
                                                _mm_cmpeq_epi8(block, _mm_set1_epi8(kEndMark))));
      flagged |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(found))} << at;
    }
#endif
    for (; at < size; ++at)
      if (kLineBytes[bytes[at]]) flagged |= std::uint64_t{1} << at;
    return flagged;
  }

  std::array<std::uint64_t, kBlockBytes / 64> words_{};
  std::size_t count_ = 0;
};

}  // namespace morval::line_bytes
