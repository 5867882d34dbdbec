// The Adler-32 sum that ends a zlib stream, the value zlib's adler32()
// gives, summed 32 bytes at a step where the processor has byte shuffles.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kyv {
namespace deflate {

// The sum of data[0, n), started afresh.
uint32_t Adler32(const uint8_t* data, size_t n);

}  // namespace deflate
}  // namespace kyv
