// Runs a fuzz entry over files and directories of seeds, the way libFuzzer
// replays a corpus, without needing libFuzzer: any compiler, any build.
// Fails when no seed was found, so a moved corpus cannot pass unnoticed.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

void CollectSeeds(const std::string& path, std::vector<std::string>* seeds) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    seeds->push_back(path);
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());  // the same order in every run
  for (const std::string& name : names) CollectSeeds(path + "/" + name, seeds);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::string> seeds;
  for (int i = 1; i < argc; ++i) CollectSeeds(argv[i], &seeds);
  if (seeds.empty()) {
    std::fputs("no seeds found\n", stderr);
    return 1;
  }
  for (const std::string& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::fprintf(stderr, "seed %s (%zu bytes)\n", seed.c_str(), bytes.size());
    // An empty vector's data() may be null; entries get a valid pointer.
    static const uint8_t kEmpty = 0;
    const int rc = LLVMFuzzerTestOneInput(bytes.empty() ? &kEmpty : bytes.data(), bytes.size());
    if (rc != 0) {
      std::fprintf(stderr, "seed %s: entry returned %d\n", seed.c_str(), rc);
      return 1;
    }
  }
  std::fprintf(stderr, "%zu seeds replayed\n", seeds.size());
  return 0;
}
