// Enumerated fields of a raster page header arrive from the stream as any
// 32-bit value. Reading one as its enum type is undefined when the value lies
// outside the enum, so code reads them as the integers they are.
#pragma once

#include <cstring>

template <typename Enum>
int RasterFieldValue(const Enum& field) {
  static_assert(sizeof(Enum) == sizeof(int), "raster header enums are 32-bit fields");
  int value;
  std::memcpy(&value, &field, sizeof value);
  return value;
}
