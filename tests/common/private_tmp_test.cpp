// The private /tmp every test process runs in: nothing written there reaches
// the machine's /tmp, and directories that must stay reachable (a build or a
// checkout under /tmp) do, in both directions.
#include "private_tmp.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Runs `body` in a child that entered a private /tmp keeping `keep`; the
// child's report (empty when all went well), or why it could not start.
template <typename Body>
std::string InPrivateTmp(const std::vector<std::string>& keep, Body body) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    std::string why;
    std::string text = kyv::test::EnterPrivateTmp(keep, &why) ? body() : "SKIP " + why;
    if (write(report[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(report[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (child failed)";
  return text;
}

class PrivateTmp : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kyv_private_tmp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    if (!root_.empty()) {
      ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
    }
  }
  // A directory under root_ holding the file "marker" with its own name.
  std::string Tree(const std::string& rel) {
    const std::string dir = root_ + "/" + rel;
    EXPECT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    std::ofstream(dir + "/marker") << rel;
    return dir;
  }
  std::string root_;
};

TEST_F(PrivateTmp, WritesStayInsideAndKeptDirectoriesStayReachable) {
  struct Case {
    const char* name;
    std::vector<std::string> trees;  // made under root_, then kept
    std::vector<std::string> extra;  // kept too, but not under /tmp or missing
  } const kCases[] = {
      {"one build tree", {"build"}, {}},
      {"a build inside its checkout, inner named first", {"src/build", "src"}, {}},
      {"two side by side", {"a", "b/c"}, {}},
      {"paths outside /tmp and missing ones", {"build"}, {"/", "/proc", "/tmp/kyv_no_such_dir"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> keep;
    for (const std::string& rel : c.trees) keep.push_back(Tree(rel));
    keep.insert(keep.end(), c.extra.begin(), c.extra.end());
    const std::set<std::string> before = Entries(root_);
    const std::string top = root_.substr(5);  // below "/tmp/"

    const std::string report = InPrivateTmp(keep, [&]() -> std::string {
      std::string bad;
      // A fresh /tmp: only the way to the kept trees.
      if (Entries("/tmp") != std::set<std::string>{top}) bad += "/tmp is not fresh; ";
      for (const std::string& rel : c.trees) {
        const std::string dir = root_ + "/" + rel;
        if (ReadFile(dir + "/marker") != rel) bad += "cannot read " + dir + "; ";
        std::ofstream(dir + "/back") << "from inside";
      }
      std::ofstream("/tmp/loose") << "private";
      if (ReadFile("/tmp/loose") != "private") bad += "/tmp is not writable; ";
      return bad;
    });
    if (report.compare(0, 5, "SKIP ") == 0) GTEST_SKIP() << "no private /tmp here: " << report;
    EXPECT_EQ(report, "");
    EXPECT_FALSE(Exists("/tmp/loose"));
    for (const std::string& rel : c.trees) {
      EXPECT_EQ(ReadFile(root_ + "/" + rel + "/back"), "from inside") << rel;
      std::remove((root_ + "/" + rel + "/back").c_str());
    }
    // No mount point was made inside the kept trees themselves.
    EXPECT_EQ(Entries(root_), before);
  }
}

// main moved the test process itself, before any test ran, so the filters a
// test starts share its /tmp and not the machine's: its namespace differs
// from that of the process that started it.
TEST(PrivateTmpMain, TheTestProcessIsInside) {
  const std::string report = InPrivateTmp({}, [] { return std::string(); });
  if (report.compare(0, 5, "SKIP ") == 0) GTEST_SKIP() << report;
  char mine[64] = {}, parent[64] = {};
  ASSERT_GT(readlink("/proc/self/ns/mnt", mine, sizeof mine - 1), 0);
  const std::string parentNs = "/proc/" + std::to_string(getppid()) + "/ns/mnt";
  if (readlink(parentNs.c_str(), parent, sizeof parent - 1) <= 0) GTEST_SKIP() << "cannot see the parent";
  EXPECT_NE(std::string(mine), std::string(parent));
}

}  // namespace
