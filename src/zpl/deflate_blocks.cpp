/*
 * Turns tallied literals and matches into deflate blocks. BlockWriter counts each symbol's
 * frequency into the literal/length and distance node arrays. When a block is full or the stream
 * ends, WriteBlock builds Huffman trees from the counts, limits their lengths and gives them
 * canonical codes. It compares the costs of a stored block, the fixed codes and the block's own
 * codes, then sends bits through a 64-bit buffer and a staging array into `out_`. Call the
 * constructor or Begin first, then Literal or Match until one returns true, then WriteBlock; the
 * last call passes `last` so the stream is padded.
 */
#include "zpl/deflate_blocks.h"

namespace kyv {
namespace deflate {
namespace {

// Literals take symbols 0..255, end of block is 256, and length codes start at kLiterals + 1 =
// 257.
constexpr int kLiterals = 256, kEndBlock = 256, kLengthCodes = 29;
// The code length tree's lengths are sent in 3-bit fields, so 7 is the longest they can state.
constexpr int kMaxCodeLengthBits = 7;
// Code length symbols for runs: the previous length 3-6 times, zeros 3-10
// and 11-138 times.
constexpr int kRepeat3To6 = 16, kZeros3To10 = 17, kZeros11To138 = 18;

// Extra bits for length codes 257..285; the last code, length 258, needs none.
const int kExtraLengthBits[kLengthCodes] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Extra bits for distance codes 0..29.
const int kExtraDistanceBits[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Only the run symbols 16, 17 and 18 carry extra bits: 2, 3 and 7 of them.
const int kExtraCodeLengthBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order the code length tree's lengths are sent in.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reverses the low `length` bits, because Huffman codes go out most significant bit first while
// PutBits sends least significant first. For example, code 0b110 with length 3 comes back as
// 0b011.
unsigned Reversed(unsigned code, int length) {
  unsigned r = 0;
  do {
    r |= code & 1;
    code >>= 1;
    r <<= 1;
  } while (--length > 0);
  return r >> 1;
}

// Canonical codes from the lengths, bit-reversed for sending.
void AssignCodes(TreeNode* tree, int maxCode, const uint16_t* lengthCount, int maxBits) {
  // next[bits] is the first code of each length. With the fixed lengths (24 of 7 bits, 152 of 8,
  // 112 of 9), next[7] = 0, next[8] = 24 << 1 = 48 and next[9] = (48 + 152) << 1 = 400.
  uint16_t next[16] = {};
  unsigned code = 0;
  for (int bits = 1; bits <= maxBits; ++bits) {
    code = (code + lengthCount[bits - 1]) << 1;
    next[bits] = static_cast<uint16_t>(code);
  }
  // Symbols of one length take consecutive codes in increasing symbol order; symbols of length 0
  // get no code.
  for (int n = 0; n <= maxCode; ++n) {
    const int length = tree[n].dadOrLength;
    if (length != 0) tree[n].freqOrCode = static_cast<uint16_t>(Reversed(next[length]++, length));
  }
}

// The code tables every block shares: length and distance codes, and the
// fixed Huffman codes.
struct Tables {
  // Indexed by match length minus 3, so 0..255.
  uint8_t lengthCode[256];  // by match length - 3
  // The first 256 entries are for distance - 1 below 256; the next 256 are for (distance - 1) >>
  // 7.
  uint8_t distanceCode[512];
  // The first length - 3 of each code, which SendSymbols subtracts to form the extra bits.
  int lengthBase[kLengthCodes];
  // The first distance - 1 of each code.
  int distanceBase[30];
  TreeNode fixedLiterals[288];
  TreeNode fixedDistances[30];

  Tables() {
    int length = 0, code = 0;
    // Codes 0..27 cover 8·1 + 4·2 + 4·4 + 4·8 + 4·16 + 4·32 = 256 slots, so `length` ends at 256
    // and `code` at 28.
    for (; code < kLengthCodes - 1; ++code) {
      lengthBase[code] = length;
      for (int n = 0; n < (1 << kExtraLengthBits[code]); ++n) lengthCode[length++] = static_cast<uint8_t>(code);
    }
    // Length 258 has a code of its own; the loop gave it code 27's last slot.
    lengthCode[length - 1] = static_cast<uint8_t>(code);
    // Code 28 stands for length 258 alone.
    lengthBase[code] = 0;  // no extra bits
    int distance = 0;
    // Codes 0..15 cover distance - 1 from 0 to 255 exactly.
    for (code = 0; code < 16; ++code) {
      distanceBase[code] = distance;
      for (int n = 0; n < (1 << kExtraDistanceBits[code]); ++n) distanceCode[distance++] = static_cast<uint8_t>(code);
    }
    // Here `distance` is 256 >> 7 = 2.
    distance >>= 7;  // from here on, distances in units of 128
    // Codes 16..29 fill 2·(1+2+…+64) = 254 slots of 128, from distanceCode[258] through
    // distanceCode[511].
    for (; code < 30; ++code) {
      distanceBase[code] = distance << 7;
      for (int n = 0; n < (1 << (kExtraDistanceBits[code] - 7)); ++n)
        distanceCode[256 + distance++] = static_cast<uint8_t>(code);
    }
    // The fixed literal/length lengths follow the deflate standard: 8 bits for 0–143, 9 for
    // 144–255, 7 for 256–279 and 8 for 280–287.
    uint16_t count[16] = {};
    int n = 0;
    while (n <= 143) fixedLiterals[n++].dadOrLength = 8, count[8]++;
    while (n <= 255) fixedLiterals[n++].dadOrLength = 9, count[9]++;
    while (n <= 279) fixedLiterals[n++].dadOrLength = 7, count[7]++;
    while (n <= 287) fixedLiterals[n++].dadOrLength = 8, count[8]++;
    AssignCodes(fixedLiterals, 287, count, 15);
    // Every fixed distance code is 5 bits long, and its code is its own number reversed.
    for (n = 0; n < 30; ++n) {
      fixedDistances[n].dadOrLength = 5;
      fixedDistances[n].freqOrCode = static_cast<uint16_t>(Reversed(static_cast<unsigned>(n), 5));
    }
  }
  // Code of a distance - 1.
  int DistanceCode(unsigned d) const { return d < 256 ? distanceCode[d] : distanceCode[256 + (d >> 7)]; }
};

// The tables are built once, on first use; C++11 makes this static's initialisation thread-safe.
const Tables& Codes() {
  static const Tables tables;
  return tables;
}

}  // namespace

// Length codes take their extra bits from symbol 257 on, and distance codes from 0. The code
// length tree has no fixed codes to price.
BlockWriter::BlockWriter(std::vector<uint8_t>& out) : out_(out) {
  const Tables& t = Codes();
  literalTree_ = {literalNodes_, 0, t.fixedLiterals, kExtraLengthBits,
                  kLiterals + 1, kLCodes, kMaxBits};
  distanceTree_ = {distanceNodes_, 0, t.fixedDistances, kExtraDistanceBits, 0,
                   kDCodes, kMaxBits};
  lengthTree_ = {lengthNodes_, 0, nullptr, kExtraCodeLengthBits, 0, kBLCodes, kMaxCodeLengthBits};
  symbols_.reserve(kBlockSymbols);
  StartBlock();
}

// Clears pending bits only. Bytes already in `out_` stay, so the caller empties the vector.
void BlockWriter::Begin() {
  bitBuffer_ = 0;
  bitCount_ = 0;
  staged_ = 0;
  StartBlock();
}

void BlockWriter::StartBlock() {
  for (int n = 0; n < kLCodes; ++n) literalNodes_[n].freqOrCode = 0;
  for (int n = 0; n < kDCodes; ++n) distanceNodes_[n].freqOrCode = 0;
  for (int n = 0; n < kBLCodes; ++n) lengthNodes_[n].freqOrCode = 0;
  // Every block ends with the end-of-block symbol, so it is counted once in advance.
  literalNodes_[kEndBlock].freqOrCode = 1;
  optimalBits_ = fixedBits_ = 0;
  symbols_.clear();
}

bool BlockWriter::Literal(uint8_t byte) {
  // A distance of 0 marks a literal.
  symbols_.push_back({0, byte});
  literalNodes_[byte].freqOrCode++;
  return symbols_.size() == kBlockSymbols;
}

bool BlockWriter::Match(uint32_t distance, uint32_t length) {
  const Tables& t = Codes();
  // Length 3..258 becomes 0..255 and fits the symbol's byte. A distance up to 32768 fits sixteen
  // bits.
  const uint32_t lc = length - 3;
  symbols_.push_back({static_cast<uint16_t>(distance), static_cast<uint8_t>(lc)});
  literalNodes_[t.lengthCode[lc] + kLiterals + 1].freqOrCode++;
  distanceNodes_[t.DistanceCode(distance - 1)].freqOrCode++;
  return symbols_.size() == kBlockSymbols;
}

void BlockWriter::PutBits(uint32_t value, int length) {
  // `bitCount_` is below 32 on entry and a code is at most 16 bits long, so the buffer never holds
  // more than 47 bits. Bits of `value` above `length` would be ORed into the next positions.
  bitBuffer_ |= static_cast<uint64_t>(value) << bitCount_;
  bitCount_ += length;
  if (bitCount_ >= 32) {
    // Drains only when fewer than four bytes of the staging array are free.
    if (staged_ + 4 > sizeof staging_) Drain();
    for (int k = 0; k < 4; ++k) staging_[staged_++] = static_cast<uint8_t>(bitBuffer_ >> (8 * k));
    bitBuffer_ >>= 32;
    bitCount_ -= 32;
  }
}

void BlockWriter::AlignToByte() {
  // Rounds up to whole bytes, zero-padding the last one: 13 pending bits give two bytes. The count
  // may go below zero, so it is reset afterwards.
  for (; bitCount_ > 0; bitCount_ -= 8) {
    if (staged_ == sizeof staging_) Drain();
    staging_[staged_++] = static_cast<uint8_t>(bitBuffer_);
    bitBuffer_ >>= 8;
  }
  bitBuffer_ = 0;
  bitCount_ = 0;
}

void BlockWriter::Drain() {
  out_.insert(out_.end(), staging_, staging_ + staged_);
  staged_ = 0;
}

// Less frequent first; of two alike, the shallower subtree.
bool BlockWriter::Smaller(const Node* tree, int n, int m) const {
  // The depth tie-break is what makes the trees come out as zlib's do.
  return tree[n].freqOrCode < tree[m].freqOrCode ||
         (tree[n].freqOrCode == tree[m].freqOrCode && depth_[n] <= depth_[m]);
}

// A 1-based heap in heap_[1..heapLength_], with the children of k at 2k and 2k+1.
void BlockWriter::SiftDown(const Node* tree, int k) {
  const int v = heap_[k];
  int j = k << 1;
  while (j <= heapLength_) {
    if (j < heapLength_ && Smaller(tree, heap_[j + 1], heap_[j])) j++;
    if (Smaller(tree, v, heap_[j])) break;
    heap_[k] = heap_[j];
    k = j;
    j <<= 1;
  }
  heap_[k] = v;
}

// Code lengths from the tree in the heap, each at most the tree's limit:
// codes that would be longer are shortened and others lengthened to keep
// the code complete. Counts the block's bits with these codes and with the
// fixed ones.
void BlockWriter::SetLengths(Tree& tree) {
  Node* nodes = tree.nodes;
  int overflow = 0;
  for (int bits = 0; bits <= kMaxBits; ++bits) lengthCount_[bits] = 0;
  // BuildTree stores removed nodes downwards from the top of heap_, so the root sits at heapMax_.
  // Every parent comes before its children.
  nodes[heap_[heapMax_]].dadOrLength = 0;  // the root
  int h;
  for (h = heapMax_ + 1; h < kHeapSize; ++h) {
    const int n = heap_[h];
    // A parent comes earlier in heap_, so its dadOrLength already holds its length when its
    // children are reached.
    int bits = nodes[nodes[n].dadOrLength].dadOrLength + 1;
    if (bits > tree.maxLength) bits = tree.maxLength, overflow++;
    nodes[n].dadOrLength = static_cast<uint16_t>(bits);
    // Inner nodes still get a length, because their children count from it.
    if (n > tree.maxCode) continue;  // not a leaf
    lengthCount_[bits]++;
    const int extra = n >= tree.extraBase ? tree.extraBits[n - tree.extraBase] : 0;
    const uint16_t f = nodes[n].freqOrCode;
    optimalBits_ += static_cast<uint64_t>(f) * static_cast<unsigned>(bits + extra);
    // Prices the same counts with the fixed code lengths, extra bits included.
    if (tree.fixed) fixedBits_ += static_cast<uint64_t>(f) * static_cast<unsigned>(tree.fixed[n].dadOrLength + extra);
  }
  if (overflow == 0) return;
  // Each pass moves one leaf from the deepest level below the limit down one level. That turns one
  // node into two at bits + 1 and removes one from the limit, taking care of two overflowing
  // nodes.
  do {
    int bits = tree.maxLength - 1;
    while (lengthCount_[bits] == 0) bits--;
    lengthCount_[bits]--;
    lengthCount_[bits + 1] = static_cast<uint16_t>(lengthCount_[bits + 1] + 2);
    lengthCount_[tree.maxLength]--;
    overflow -= 2;
  } while (overflow > 0);
  // Hands the corrected lengths back to the leaves from the end of heap_, which holds the least
  // frequent nodes, longest first. Each change is added to the cost.
  for (int bits = tree.maxLength; bits != 0; bits--) {
    int n = lengthCount_[bits];
    while (n != 0) {
      const int m = heap_[--h];
      if (m > tree.maxCode) continue;
      if (nodes[m].dadOrLength != bits) {
        optimalBits_ += (static_cast<uint64_t>(bits) - nodes[m].dadOrLength) * nodes[m].freqOrCode;
        nodes[m].dadOrLength = static_cast<uint16_t>(bits);
      }
      n--;
    }
  }
}

void BlockWriter::BuildTree(Tree& tree) {
  Node* nodes = tree.nodes;
  int maxCode = -1;
  heapLength_ = 0;
  heapMax_ = kHeapSize;
  // maxCode ends as the highest symbol used, and heap_ holds the used symbols.
  for (int n = 0; n < tree.elems; ++n) {
    if (nodes[n].freqOrCode != 0) {
      heap_[++heapLength_] = maxCode = n;
      depth_[n] = 0;
    } else {
      nodes[n].dadOrLength = 0;
    }
  }
  // A code needs two symbols at least: the first unused ones get a count.
  while (heapLength_ < 2) {
    // If only symbol 5 is used, symbol 0 is added. With no symbols, 0 and 1 are added.
    const int node = heap_[++heapLength_] = (maxCode < 2 ? ++maxCode : 0);
    nodes[node].freqOrCode = 1;
    depth_[node] = 0;
    // The added symbol never occurs, so this takes back one bit of own-code cost, and its fixed
    // length, for the count it was given.
    optimalBits_--;
    if (tree.fixed) fixedBits_ -= tree.fixed[node].dadOrLength;
  }
  tree.maxCode = maxCode;
  for (int n = heapLength_ / 2; n >= 1; n--) SiftDown(nodes, n);
  int node = tree.elems;  // the next inner node
  // Joins the two least frequent nodes under a new inner node. Both are stored at the top of heap_
  // for SetLengths, and the sums fit sixteen bits because a block holds at most 16384 symbols with
  // its end.
  do {
    const int n = heap_[1];
    heap_[1] = heap_[heapLength_--];
    SiftDown(nodes, 1);
    const int m = heap_[1];
    heap_[--heapMax_] = n;
    heap_[--heapMax_] = m;
    nodes[node].freqOrCode = static_cast<uint16_t>(nodes[n].freqOrCode + nodes[m].freqOrCode);
    depth_[node] = static_cast<uint8_t>((depth_[n] >= depth_[m] ? depth_[n] : depth_[m]) + 1);
    nodes[n].dadOrLength = nodes[m].dadOrLength = static_cast<uint16_t>(node);
    heap_[1] = node++;
    SiftDown(nodes, 1);
  } while (heapLength_ >= 2);
  heap_[--heapMax_] = heap_[1];
  SetLengths(tree);
  AssignCodes(nodes, maxCode, lengthCount_, kMaxBits);
}

// Tallies the code length symbols that send a tree's lengths. The entry past
// the last code is set apart as a guard that matches no length.
void BlockWriter::CountRuns(Node* tree, int maxCode) {
  // A nonzero length repeats up to 6 times after being sent once, so runs stop at 7. A run of
  // zeros may reach 138.
  int previous = -1, next = tree[0].dadOrLength, count = 0, maxCount = 7, minCount = 4;
  if (next == 0) maxCount = 138, minCount = 3;
  // SendRuns relies on this guard as well, so CountRuns must run on the same tree first.
  tree[maxCode + 1].dadOrLength = 0xffff;
  for (int n = 0; n <= maxCode; ++n) {
    const int current = next;
    next = tree[n + 1].dadOrLength;
    if (++count < maxCount && current == next) continue;
    // Runs too short for a repeat symbol send each length on its own.
    if (count < minCount) {
      lengthNodes_[current].freqOrCode = static_cast<uint16_t>(lengthNodes_[current].freqOrCode + count);
    } else if (current != 0) {
      // A value is restated before code 16 only if it differs from the one sent just before.
      if (current != previous) lengthNodes_[current].freqOrCode++;
      lengthNodes_[kRepeat3To6].freqOrCode++;
    } else if (count <= 10) {
      lengthNodes_[kZeros3To10].freqOrCode++;
    } else {
      lengthNodes_[kZeros11To138].freqOrCode++;
    }
    count = 0;
    previous = current;
    // A run cut short at its maximum carries on with the same value, without restating it.
    if (next == 0) maxCount = 138, minCount = 3;
    else if (current == next) maxCount = 6, minCount = 3;
    else maxCount = 7, minCount = 4;
  }
}

void BlockWriter::SendRuns(const Node* tree, int maxCode) {
  int previous = -1, next = tree[0].dadOrLength, count = 0, maxCount = 7, minCount = 4;
  if (next == 0) maxCount = 138, minCount = 3;
  for (int n = 0; n <= maxCode; ++n) {
    const int current = next;
    next = tree[n + 1].dadOrLength;
    if (++count < maxCount && current == next) continue;
    if (count < minCount) {
      // Example: five 8s after a 7 go out as 8, then 16 with extra bits 1, which repeats the 8
      // four times.
      do PutCode(current, lengthNodes_);
      while (--count != 0);
    } else if (current != 0) {
      if (current != previous) {
        PutCode(current, lengthNodes_);
        count--;
      }
      PutCode(kRepeat3To6, lengthNodes_);
      PutBits(static_cast<uint32_t>(count - 3), 2);
    } else if (count <= 10) {
      PutCode(kZeros3To10, lengthNodes_);
      PutBits(static_cast<uint32_t>(count - 3), 3);
    } else {
      PutCode(kZeros11To138, lengthNodes_);
      PutBits(static_cast<uint32_t>(count - 11), 7);
    }
    count = 0;
    previous = current;
    if (next == 0) maxCount = 138, minCount = 3;
    else if (current == next) maxCount = 6, minCount = 3;
    else maxCount = 7, minCount = 4;
  }
}

// Builds the code length tree; returns the index in the sending order of
// the last length sent (at least 3).
int BlockWriter::BuildCodeLengthTree() {
  CountRuns(literalNodes_, literalTree_.maxCode);
  CountRuns(distanceNodes_, distanceTree_.maxCode);
  BuildTree(lengthTree_);
  // Trailing zero lengths in sending order are dropped, but at least four are always sent.
  int last = kBLCodes - 1;
  for (; last >= 3; last--)
    if (lengthNodes_[kCodeLengthOrder[last]].dadOrLength != 0) break;
  // 3 bits for each code length sent, plus the 5-, 5- and 4-bit counts SendTrees writes. The run
  // symbols' extra bits were counted in SetLengths.
  optimalBits_ += 3 * (static_cast<uint64_t>(last) + 1) + 5 + 5 + 4;
  return last;
}

void BlockWriter::SendTrees(int lcodes, int dcodes, int blcodes) {
  PutBits(static_cast<uint32_t>(lcodes - 257), 5);
  PutBits(static_cast<uint32_t>(dcodes - 1), 5);
  PutBits(static_cast<uint32_t>(blcodes - 4), 4);
  // Code length lengths go out in kCodeLengthOrder.
  for (int rank = 0; rank < blcodes; ++rank) PutBits(lengthNodes_[kCodeLengthOrder[rank]].dadOrLength, 3);
  SendRuns(literalNodes_, lcodes - 1);
  SendRuns(distanceNodes_, dcodes - 1);
}

void BlockWriter::SendSymbols(const Node* literals, const Node* distances) {
  const Tables& t = Codes();
  for (const Symbol& s : symbols_) {
    if (s.distance == 0) {
      PutCode(s.lengthOrLiteral, literals);
      continue;
    }
    const int lc = s.lengthOrLiteral;
    int code = t.lengthCode[lc];
    // Length 10 gives lc 7 and symbol 264 with no extra bits. Length 11 gives lc 8, code 8, symbol
    // 265 with one extra bit, 0.
    PutCode(code + kLiterals + 1, literals);
    if (kExtraLengthBits[code] != 0)
      PutBits(static_cast<uint32_t>(lc - t.lengthBase[code]), kExtraLengthBits[code]);
    const unsigned d = s.distance - 1u;
    code = t.DistanceCode(d);
    PutCode(code, distances);
    if (kExtraDistanceBits[code] != 0)
      PutBits(d - static_cast<unsigned>(t.distanceBase[code]), kExtraDistanceBits[code]);
  }
  PutCode(kEndBlock, literals);
}

void BlockWriter::WriteBlock(const uint8_t* input, uint32_t inputLength, bool last) {
  BuildTree(literalTree_);
  BuildTree(distanceTree_);
  // All three trees are built before any costs are compared.
  const int lastLengthCode = BuildCodeLengthTree();
  // Whole bytes of the block with its own codes and with the fixed ones,
  // counting the three header bits; on a tie the fixed codes win.
  uint64_t ownBytes = (optimalBits_ + 3 + 7) >> 3;
  const uint64_t fixedBytes = (fixedBits_ + 3 + 7) >> 3;
  if (fixedBytes <= ownBytes) ownBytes = fixedBytes;
  const uint32_t lastBit = last ? 1 : 0;
  // A stored block costs its bytes plus the four of LEN and NLEN, and it needs the input.
  if (uint64_t{inputLength} + 4 <= ownBytes && input != nullptr) {
    // BTYPE 00. The bits are then padded out, because stored data starts on a byte.
    PutBits(lastBit, 3);
    AlignToByte();
    const auto length = static_cast<uint16_t>(inputLength);
    PutBits(length, 16);
    PutBits(static_cast<uint16_t>(~length), 16);
    // Empties the staged bytes first, so the raw bytes follow them in order.
    Drain();
    out_.insert(out_.end(), input, input + inputLength);
  } else if (fixedBytes == ownBytes) {
    // Bit 0 is BFINAL and bits 1–2 are BTYPE 01.
    PutBits((1u << 1) + lastBit, 3);
    const Tables& t = Codes();
    SendSymbols(t.fixedLiterals, t.fixedDistances);
  } else {
    // BTYPE 10: the block's own codes, sent with their trees.
    PutBits((2u << 1) + lastBit, 3);
    SendTrees(literalTree_.maxCode + 1, distanceTree_.maxCode + 1, lastLengthCode + 1);
    SendSymbols(literalNodes_, distanceNodes_);
  }
  StartBlock();
  if (last) AlignToByte();
  // Up to 31 bits may stay in the buffer until a later block or the final padding.
  Drain();
}

}  // namespace deflate
}  // namespace kyv
