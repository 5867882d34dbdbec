#include "zpl/deflate_default.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "zpl/deflate_blocks.h"

namespace kyv {
namespace deflate {
namespace {

// zlib's default window (15 bits) and memory level (8), and its default
// level's matching: a match of `kGoodLength` or more is searched four times
// less far, one of `kMaxLazy` or more is taken without looking one byte on,
// and one of `kNiceLength` ends the search.
constexpr uint32_t kWindow = 1u << 15;
constexpr uint32_t kHashSize = 1u << 15;
constexpr uint32_t kMinMatch = 3, kMaxMatch = 258;
// The bytes kept ahead of the position, and the farthest a match reaches back.
constexpr uint32_t kMinLookahead = kMaxMatch + kMinMatch + 1;
constexpr uint32_t kMaxDistance = kWindow - kMinLookahead;
// A match of three bytes farther back than this costs more than literals.
constexpr uint32_t kTooFar = 4096;
constexpr uint32_t kGoodLength = 8, kMaxLazy = 16, kNiceLength = 128, kMaxChain = 128;

inline uint32_t Hash(const uint8_t* p) {
  return ((uint32_t{p[0]} << 10) ^ (uint32_t{p[1]} << 5) ^ p[2]) & (kHashSize - 1);
}

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Leading bytes two eight-byte loads share, from the XOR of the two.
inline uint32_t SameBytes(uint64_t x) {
  if (x == 0) return 8;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<uint32_t>(__builtin_clzll(x) >> 3);
#else
  return static_cast<uint32_t>(__builtin_ctzll(x) >> 3);
#endif
}

// Bytes a and b have alike from the start, at most `cap`.
uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t cap) {
  uint32_t len = 0;
  while (len + 8 <= cap) {
    const uint64_t x = Load64(a + len) ^ Load64(b + len);
    if (x != 0) return len + SameBytes(x);
    len += 8;
  }
  while (len < cap && a[len] == b[len]) ++len;
  return len;
}

// The hash chains of the whole input. Every position zlib inserts (all but
// the last two) sits in its hash's group, the groups one after another and
// each in ascending order: the chain zlib walks from a position is the
// position's group read backwards from the entry before its own.
class Chains {
 public:
  Chains(const uint8_t* data, size_t n, std::vector<uint16_t>& hashes, std::vector<uint32_t>& order,
         std::vector<uint32_t>& slot, std::vector<uint32_t>& first, std::vector<uint32_t>& cursor)
      : data_(data), order_(order), slot_(slot), first_(first) {
    const auto positions = static_cast<uint32_t>(n >= kMinMatch ? n - (kMinMatch - 1) : 0);
    hashes.resize(positions);
    order.resize(positions);
    slot.resize(positions);
    // first[h] becomes the start of group h, first[h + 1] its end. The sizes
    // are counted a run of one hash (a run of one byte, mostly) at a time.
    first.assign(kHashSize + 1, 0);
    // In a loop of its own the hashes go through vector registers.
    uint16_t* hash = hashes.data();
    for (uint32_t q = 0; q < positions; ++q)
      hash[q] = static_cast<uint16_t>(((data[q] << 10) ^ (data[q + 1] << 5) ^ data[q + 2]) & (kHashSize - 1));
    uint32_t run = 0, h = 0;
    for (uint32_t q = 0; q < positions; ++q) {
      const uint32_t hq = hash[q];
      if (hq == h) {
        ++run;
      } else {
        first[h + 1] += run;
        h = hq;
        run = 1;
      }
    }
    first[h + 1] += run;
    for (uint32_t k = 0; k < kHashSize; ++k) first[k + 1] += first[k];
    cursor.assign(first.begin(), first.end() - 1);
    for (uint32_t q = 0; q < positions;) {
      const uint32_t hq = hashes[q];
      uint32_t s = cursor[hq];
      uint32_t e = q;
      do {
        order[s] = e;
        slot[e] = s++;
      } while (++e < positions && hashes[e] == hq);
      cursor[hq] = s;
      q = e;
    }
  }

  // The chain's first link from `pos`: the latest earlier position with its
  // hash, 0 (zlib's "none") when there is none.
  uint32_t Head(uint32_t pos) const {
    const uint32_t s = slot_[pos];
    return s > first_[Hash(data_ + pos)] ? order_[s - 1] : 0;
  }

  // zlib's longest match search from `pos`, which has a chain: the longest
  // of the chain's candidates above `limit`, at most `chain` of them and the
  // earliest found of equal ones, if it beats `best`; a candidate of `nice`
  // bytes ends the search. `available` bytes follow pos. Returns the length,
  // at most `available`, with its position in *start (left alone when
  // nothing beat `best`).
  uint32_t Longest(uint32_t pos, uint32_t limit, uint32_t chain, uint32_t best, uint32_t nice, uint32_t available,
                   uint32_t* start) const {
    // Nothing can beat a best that reaches the end of the input.
    if (best >= available) return available;
    const uint8_t* scan = data_ + pos;
    const uint32_t cap = std::min(kMaxMatch, available);
    // Candidates are order_[oldest, newest], newest first. zlib looks at the
    // first link whatever the limit, at every further one only above it.
    const uint32_t group = first_[Hash(scan)];
    const uint32_t newest = slot_[pos] - 1;
    uint32_t oldest = newest + 1 - std::min(chain, newest + 1 - group);
    if (order_[oldest] <= limit) {
      const auto* o = order_.data();
      oldest = static_cast<uint32_t>(std::upper_bound(o + oldest, o + newest, limit) - o);
    }
    const uint32_t count = newest + 1 - oldest;
    if (cap < 8) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = order_[newest - i];
        const uint32_t len = CommonLength(scan, data_ + c, cap);
        if (len > best) {
          *start = c;
          best = len;
          if (len >= nice) break;
        }
      }
      return std::min(best, available);
    }
    // Eight bytes of each candidate at once; only one that could beat the
    // best so far is compared further.
    const uint64_t scan8 = Load64(scan);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t c = order_[newest - i];
      const uint8_t* m = data_ + c;
      const uint32_t alike = SameBytes(Load64(m) ^ scan8);
      if (alike <= std::min<uint32_t>(best, 7)) continue;
      uint32_t len = alike;
      if (alike == 8) {
        // Beyond eight bytes it must match at the best's last two as well.
        if (best >= 8 && Load16(m + best - 1) != Load16(scan + best - 1)) continue;
        len = 8 + CommonLength(scan + 8, m + 8, cap - 8);
      }
      if (len > best) {
        *start = c;
        best = len;
        if (len >= nice) break;
      }
    }
    return std::min(best, available);
  }

 private:
  const uint8_t* data_;
  const std::vector<uint32_t>& order_;
  const std::vector<uint32_t>& slot_;
  const std::vector<uint32_t>& first_;
};

}  // namespace

DefaultDeflater::DefaultDeflater() : blocks_(std::make_unique<BlockWriter>(stream_)) {}
DefaultDeflater::~DefaultDeflater() = default;

const std::vector<uint8_t>* DefaultDeflater::Deflate(const uint8_t* in, size_t n) {
  if (n > kMaxInput || (in == nullptr && n > 0)) return nullptr;
  stream_.clear();
  stream_.reserve(n / 8 + 64);
  // The header of a 32 KB window at the default level.
  stream_.push_back(0x78);
  stream_.push_back(0x9C);
  BlockWriter& blocks = *blocks_;
  blocks.Begin();
  const Chains chains(in, n, hashes_, order_, slot_, first_, cursor_);

  // zlib's window is twice its size: when the position comes within a
  // lookahead of its end, the upper half slides down and every position
  // before the new start (`base`) drops off the chains. Positions here are
  // the input's own; `read` counts the bytes zlib has taken into its window.
  uint32_t base = 0;
  size_t read = 0;
  uint32_t pos = 0;
  int64_t blockStart = 0;
  uint32_t matchLength = kMinMatch - 1, prevLength = kMinMatch - 1;
  uint32_t matchStart = 0, prevMatch = 0;
  bool matchAvailable = false;
  const auto lookahead = [&] { return static_cast<uint32_t>(read - pos); };
  const auto fillWindow = [&] {
    do {
      const uint32_t inWindow = pos - base;
      size_t room = 2 * kWindow - lookahead() - inWindow;
      if (inWindow >= kWindow + kMaxDistance) {
        base += kWindow;
        room += kWindow;
      }
      if (read == n) break;
      read += std::min(n - read, room);
    } while (lookahead() < kMinLookahead && read != n);
  };
  const auto writeBlock = [&](bool last) {
    // A block zlib no longer holds whole in its window cannot be stored.
    const uint8_t* held = blockStart >= static_cast<int64_t>(base) ? in + blockStart : nullptr;
    blocks.WriteBlock(held, static_cast<uint32_t>(pos - blockStart), last);
    blockStart = pos;
  };

  // zlib's lazy matching: a match is taken only when the match one byte on
  // is no longer.
  for (;;) {
    if (lookahead() < kMinLookahead) {
      fillWindow();
      if (lookahead() == 0) break;
    }
    uint32_t head = 0;
    if (lookahead() >= kMinMatch) head = chains.Head(pos);
    prevLength = matchLength;
    prevMatch = matchStart;
    matchLength = kMinMatch - 1;
    if (head > base && prevLength < kMaxLazy && pos - head <= kMaxDistance) {
      const uint32_t limit = std::max(base, pos > kMaxDistance ? pos - kMaxDistance : 0);
      const uint32_t chain = prevLength >= kGoodLength ? kMaxChain >> 2 : kMaxChain;
      const uint32_t available = lookahead();
      matchLength = chains.Longest(pos, limit, chain, prevLength, std::min(kNiceLength, available), available,
                                   &matchStart);
      if (matchLength == kMinMatch && pos - matchStart > kTooFar) matchLength = kMinMatch - 1;
    }
    if (prevLength >= kMinMatch && matchLength <= prevLength) {
      const bool full = blocks.Match(pos - 1 - prevMatch, prevLength);
      pos += prevLength - 1;
      matchAvailable = false;
      matchLength = kMinMatch - 1;
      if (full) writeBlock(false);
    } else if (matchAvailable) {
      if (blocks.Literal(in[pos - 1])) writeBlock(false);
      ++pos;
    } else {
      matchAvailable = true;
      ++pos;
    }
  }
  if (matchAvailable) blocks.Literal(in[pos - 1]);
  writeBlock(true);

  const uLong check = adler32(adler32(0L, Z_NULL, 0), in, static_cast<uInt>(n));
  for (int shift = 24; shift >= 0; shift -= 8) stream_.push_back(static_cast<uint8_t>(check >> shift));
  return &stream_;
}

}  // namespace deflate
}  // namespace kyv
