// Headers of binary netpbm images, the pixel format the rasterisers write:
// read as untrusted input, every length from the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>

// kIncomplete when more bytes could still make the header usable;
// kTooLarge only from a reader given a bound.
enum class PpmHeader { kUsable, kIncomplete, kBad, kTooLarge };

// Reads a binary PPM header (P6, maximum value 255) from the first length
// bytes: width, height and the header's length (where the pixels start).
PpmHeader ParsePpmHeader(const uint8_t* data, size_t length, int* width, int* height, size_t* headerLength);
// The same for any binary netpbm image of 8-bit samples: magic '6' for
// colour (PPM), '5' for gray (PGM).
PpmHeader ParseNetpbmHeader(const uint8_t* data, size_t length, char magic, int* width, int* height,
                            size_t* headerLength);

// A binary PGM header (P5, maximum value 255, comments allowed) of at most
// maxPixels pixels; kTooLarge for a usable header beyond that. The outputs
// are set only for kUsable.
PpmHeader ReadPgmHeader(const uint8_t* data, size_t length, uint64_t maxPixels, uint32_t* width, uint32_t* height,
                        size_t* headerLength);
