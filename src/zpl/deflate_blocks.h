// The blocks of a deflate stream as zlib writes them at its default memory
// level: the literals and matches of a block are tallied until 16383 of them
// are held, then the block goes out stored, with the fixed codes or with
// codes of its own, whichever zlib's rule picks, its Huffman trees built with
// zlib's tie-breaks and length limits. The same symbols give the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kyv {
namespace deflate {

// Symbols a block holds before it is written.
constexpr int kBlockSymbols = (1 << 14) - 1;

// One entry of a Huffman tree, while the tree is built and once it is done.
struct TreeNode {
  uint16_t freqOrCode;   // the frequency while the tree is built, then the code
  uint16_t dadOrLength;  // the parent while the tree is built, then the length
};

class BlockWriter {
 public:
  // Bits go to the end of `out`, least significant first.
  explicit BlockWriter(std::vector<uint8_t>& out);

  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Starts a stream: no bits pending, an empty block.
  void Begin();

  // Tallies a literal byte, or a match of `length` (3..258) bytes `distance`
  // (1..32768) back. True when the block is full and must be written.
  bool Literal(uint8_t byte);
  bool Match(uint32_t distance, uint32_t length);

  // Writes the tallied block. `input` holds the block's bytes when zlib
  // still has them in its window (a stored block needs them), else null.
  // After the last block the stream is padded to a whole byte.
  void WriteBlock(const uint8_t* input, uint32_t inputLength, bool last);

 private:
  using Node = TreeNode;
  struct Tree {
    Node* nodes;
    int maxCode;
    const Node* fixed;  // the fixed codes' lengths, for their cost; null for the code length tree
    const int* extraBits;
    int extraBase, elems, maxLength;
  };
  struct Symbol {
    uint16_t distance;  // 0 for a literal
    uint8_t lengthOrLiteral;
  };

  void StartBlock();
  void PutBits(uint32_t value, int length);
  void AlignToByte();
  void Drain();  // the staged bytes to the stream
  void PutCode(int symbol, const Node* tree) { PutBits(tree[symbol].freqOrCode, tree[symbol].dadOrLength); }

  bool Smaller(const Node* tree, int n, int m) const;
  void SiftDown(const Node* tree, int k);
  void SetLengths(Tree& tree);
  void BuildTree(Tree& tree);
  void CountRuns(Node* tree, int maxCode);
  void SendRuns(const Node* tree, int maxCode);
  int BuildCodeLengthTree();
  void SendTrees(int lcodes, int dcodes, int blcodes);
  void SendSymbols(const Node* literals, const Node* distances);

  static constexpr int kLCodes = 286, kDCodes = 30, kBLCodes = 19;
  static constexpr int kHeapSize = 2 * kLCodes + 1;
  static constexpr int kMaxBits = 15;

  std::vector<uint8_t>& out_;
  // Bits not yet whole bytes (fewer than 32), and whole bytes staged for
  // the stream in blocks rather than one at a time.
  uint64_t bitBuffer_ = 0;
  int bitCount_ = 0;
  uint8_t staging_[4096];
  size_t staged_ = 0;

  Node literalNodes_[kHeapSize] = {};
  Node distanceNodes_[2 * kDCodes + 1] = {};
  Node lengthNodes_[2 * kBLCodes + 1] = {};
  Tree literalTree_, distanceTree_, lengthTree_;
  uint16_t lengthCount_[kMaxBits + 1] = {};
  int heap_[kHeapSize] = {};
  int heapLength_ = 0, heapMax_ = 0;
  uint8_t depth_[kHeapSize] = {};
  uint64_t optimalBits_ = 0, fixedBits_ = 0;
  std::vector<Symbol> symbols_;
};

}  // namespace deflate
}  // namespace kyv
