// The zlib stream of a whole input at the library's default level, window
// and memory level, byte for byte as one deflate() call with all of the input
// and room for all of the output writes it, found in less time.
//
// zlib hangs every position of its input on the chain of its three-byte hash
// and walks a chain one link, one dependent load, at a time. Here the input
// is at hand, so the chains of a window's worth of positions are laid out at
// once as runs of one array, in the order zlib's walk takes them; a search
// reads its candidates in a row and tests eight bytes of each at a time. The
// candidates, the order, the limits of the walk and the choice among equal
// matches are zlib's, so the matches, the blocks and the bits are too. Only
// the two windows zlib can reach back into are held, so the memory does not
// grow with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kyv {
namespace deflate {

class BlockWriter;

// The hash chains of one window's worth of positions from `start`: the
// positions by hash, each position's place among them, and where each
// hash's group begins.
struct WindowChains {
  uint32_t start = 0;
  std::vector<uint16_t> order, slot, first;
};

class DefaultDeflater {
 public:
  // The stream is made whole in memory; larger input is left to zlib,
  // which streams.
  static constexpr size_t kMaxInput = size_t{8} << 20;

  DefaultDeflater();
  ~DefaultDeflater();
  DefaultDeflater(const DefaultDeflater&) = delete;
  DefaultDeflater& operator=(const DefaultDeflater&) = delete;

  // The stream of in[0, n); valid until the next call. Null for more than
  // kMaxInput bytes. The scratch memory is kept for the next call.
  const std::vector<uint8_t>* Deflate(const uint8_t* in, size_t n);

 private:
  WindowChains windows_[2];
  std::vector<uint16_t> hashes_;
  std::vector<uint8_t> stream_;
  std::unique_ptr<BlockWriter> blocks_;
};

}  // namespace deflate
}  // namespace kyv
