// Heap blocks that cross a module's edge are malloc/calloc blocks released
// with free; inside, they are owned by this handle until handed over once.
#pragma once

#include <cstdlib>
#include <memory>

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};
using MallocBytes = std::unique_ptr<unsigned char[], FreeDeleter>;

inline MallocBytes CallocBytes(size_t size) {
  return MallocBytes{static_cast<unsigned char*>(std::calloc(size == 0 ? 1 : size, 1))};
}
