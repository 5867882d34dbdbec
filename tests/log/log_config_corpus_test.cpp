// Runs the configuration fuzz entry over its seed corpus, so that every
// sanitizer build checks the seeds even without a fuzzing compiler.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "log_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(LogConfigCorpus, EverySeedParsesAndApplies) {
  const std::string dir = KYV_LOG_CORPUS_DIR;
  DIR* listing = opendir(dir.c_str());
  ASSERT_NE(listing, nullptr) << dir;
  int seeds = 0;
  while (dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const std::string text = corvus::joblog::testing::ReadFile(dir + "/" + entry->d_name);
    SCOPED_TRACE(entry->d_name);
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0);
    ++seeds;
  }
  closedir(listing);
  EXPECT_GE(seeds, 3);
}

}  // namespace
