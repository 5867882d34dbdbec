#include "zpl/deflate_default.h"

#include <algorithm>
#include <cstring>

#include "zpl/adler32.h"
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

// The hash chains of the input within zlib's window, one window (half of
// zlib's double window) at a time: the positions zlib inserts (all but the
// last two) from a multiple of the window size. Every position sits in its
// hash's group, the groups one after another and each in ascending order:
// the chain zlib walks from a position is the position's group read
// backwards from the entry before its own, then the same hash's group in the
// window before. Positions within a window fit sixteen bits, and a window is
// laid out once, when zlib's window reaches it: two of them are held, six
// bytes a position.
class Chains {
 public:
  Chains(const uint8_t* data, size_t n, WindowChains (&windows)[2], std::vector<uint16_t>& hashes)
      : data_(data),
        positions_(static_cast<uint32_t>(n >= kMinMatch ? n - (kMinMatch - 1) : 0)),
        windows_(windows),
        hashes_(hashes) {
    Index(0);
    Index(kWindow);
  }

  // zlib's window now starts at `base`: the window before it drops off and
  // the one after it is laid out.
  void Slide(uint32_t base) {
    if (base == low_) return;
    low_ = base;
    Index(base + kWindow);
  }

  // The chain's first link from `pos`: the latest earlier position with its
  // hash, 0 (zlib's "none") when there is none in the windows held.
  uint32_t Head(uint32_t pos) const {
    const uint32_t h = Hash(data_ + pos);
    const WindowChains& own = Of(pos);
    const uint32_t s = own.slot[pos - own.start];
    if (s > own.first[h]) return own.start + own.order[s - 1];
    if (own.start == low_) return 0;
    const WindowChains& before = Of(low_);
    const uint32_t end = before.first[h + 1];
    return end > before.first[h] ? before.start + before.order[end - 1] : 0;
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
    const uint32_t h = Hash(scan);
    // The candidates, newest first: the entries of pos's group before its
    // own, then the group in the window before, if it is held; at most
    // `chain` of them, and of those only the ones above the limit, except
    // the first link, which zlib looks at whatever the limit.
    const WindowChains& own = Of(pos);
    Run runs[2] = {{own.order.data(), own.start, own.first[h], own.slot[pos - own.start]}, {}};
    const uint32_t taken = std::min(chain, runs[0].to - runs[0].from);
    runs[0].from = runs[0].to - taken;
    if (!KeepAbove(runs[0], limit, true) && taken < chain && own.start != low_) {
      const WindowChains& before = Of(low_);
      runs[1] = {before.order.data(), before.start, before.first[h], before.first[h + 1]};
      runs[1].from = runs[1].to - std::min(chain - taken, runs[1].to - runs[1].from);
      KeepAbove(runs[1], limit, taken == 0);
    }
    const uint64_t scan8 = cap >= 8 ? Load64(scan) : 0;
    for (const Run& run : runs) {
      const uint16_t* order = run.order;
      if (cap < 8) {
        for (uint32_t i = run.to; i > run.from;) {
          const uint32_t c = run.base + order[--i];
          const uint32_t len = CommonLength(scan, data_ + c, cap);
          if (len > best) {
            *start = c;
            best = len;
            if (len >= nice) return std::min(best, available);
          }
        }
        continue;
      }
      // Eight bytes of each candidate at once; only one that could beat the
      // best so far is compared further.
      for (uint32_t i = run.to; i > run.from;) {
        const uint32_t c = run.base + order[--i];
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
          if (len >= nice) return std::min(best, available);
        }
      }
    }
    return std::min(best, available);
  }

 private:
  // Candidates order[from, to) of one window, from `base`, in ascending order.
  struct Run {
    const uint16_t* order = nullptr;
    uint32_t base = 0, from = 0, to = 0;
  };

  // Drops the candidates of `run` at or below `limit`, but the newest one
  // when `firstLink`; tells whether it dropped any.
  static bool KeepAbove(Run& run, uint32_t limit, bool firstLink) {
    if (run.from == run.to || run.base + run.order[run.from] > limit) return false;
    const uint16_t* o = run.order;
    run.from = static_cast<uint32_t>(std::upper_bound(o + run.from, o + run.to - (firstLink ? 1 : 0), limit - run.base) - o);
    return true;
  }

  const WindowChains& Of(uint32_t pos) const { return windows_[(pos / kWindow) & 1]; }

  // Lays out the window of positions from `start`, a multiple of its size.
  void Index(uint32_t start) {
    WindowChains& w = windows_[(start / kWindow) & 1];
    w.start = start;
    const uint32_t count = start < positions_ ? std::min(kWindow, positions_ - start) : 0;
    w.order.resize(count);
    w.slot.resize(count);
    hashes_.resize(count);
    uint16_t* hash = hashes_.data();
    uint16_t* slot = w.slot.data();
    const uint8_t* d = data_ + start;
    // In a loop of its own the hashes go through vector registers.
    for (uint32_t q = 0; q < count; ++q)
      hash[q] = static_cast<uint16_t>(((d[q] << 10) ^ (d[q + 1] << 5) ^ d[q + 2]) & (kHashSize - 1));
    // first[h + 2] counts group h, a run of one hash (a run of one byte,
    // mostly) at a time; summed up, first[h + 1] is the group's start,
    // which moves on as the group fills, so that at the end group h is
    // order[first[h], first[h + 1]).
    w.first.assign(kHashSize + 2, 0);
    uint16_t* first = w.first.data();
    uint32_t run = 0, h = 0;
    for (uint32_t q = 0; q < count; ++q) {
      if (hash[q] == h) {
        ++run;
      } else {
        first[h + 2] = static_cast<uint16_t>(first[h + 2] + run);
        h = hash[q];
        run = 1;
      }
    }
    first[h + 2] = static_cast<uint16_t>(first[h + 2] + run);
    for (uint32_t k = 1; k < kHashSize + 2; ++k) first[k] = static_cast<uint16_t>(first[k] + first[k - 1]);
    uint16_t* order = w.order.data();
    for (uint32_t q = 0; q < count;) {
      const uint16_t hq = hash[q];
      uint32_t s = first[hq + 1];
      uint32_t e = q;
      do {
        order[s] = static_cast<uint16_t>(e);
        slot[e] = static_cast<uint16_t>(s++);
      } while (++e < count && hash[e] == hq);
      first[hq + 1] = static_cast<uint16_t>(s);
      q = e;
    }
  }

  const uint8_t* data_;
  const uint32_t positions_;
  // The start of the lower window held, zlib's window's start.
  uint32_t low_ = 0;
  WindowChains (&windows_)[2];
  std::vector<uint16_t>& hashes_;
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
  Chains chains(in, n, windows_, hashes_);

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
      chains.Slide(base);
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

  const uint32_t check = Adler32(in, n);
  for (int shift = 24; shift >= 0; shift -= 8) stream_.push_back(static_cast<uint8_t>(check >> shift));
  return &stream_;
}

}  // namespace deflate
}  // namespace kyv
