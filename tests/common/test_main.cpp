// main of every GoogleTest binary: the process gets its private /tmp before
// any test (or gtest itself) starts a thread.
#include <gtest/gtest.h>

#include <cstring>

#include "private_tmp.h"

int main(int argc, char** argv) {
  // Listing the tests (CTest does it at build time) runs no filter and must
  // never wait for the lock.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing) kyv::test::IsolateTmp();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
