#include "private_tmp.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kyv {
namespace test {

namespace {

constexpr char kTmp[] = "/tmp/";

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

bool Fail(std::string* why, const std::string& step) {
  if (why) *why = step + ": " + std::strerror(errno);
  return false;
}

// Root may create mount namespaces directly; anyone else first needs a user
// namespace, in which the caller keeps its own ids so that the files it
// creates keep their owner outside.
bool NewMountNamespace(std::string* why) {
  if (geteuid() == 0) return unshare(CLONE_NEWNS) == 0 || Fail(why, "unshare(CLONE_NEWNS)");
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return Fail(why, "unshare(CLONE_NEWUSER|CLONE_NEWNS)");
  // setgroups must be denied before an unprivileged process may map its group.
  WriteFile("/proc/self/setgroups", "deny");
  if (!WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n"))
    return Fail(why, "uid_map");
  if (!WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    return Fail(why, "gid_map");
  return true;
}

// mkdir -p inside the fresh tmpfs; `rel` is relative to /tmp.
bool MakeMountPoint(const std::string& rel) {
  std::string path = kTmp;
  size_t from = 0;
  while (from <= rel.size()) {
    const size_t slash = std::min(rel.find('/', from), rel.size());
    path += rel.substr(from, slash - from);
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    path += '/';
    from = slash + 1;
  }
  return true;
}

// The directories under the machine's /tmp among `keep`, relative to /tmp,
// outermost first and without those inside another (a recursive bind of the
// outer one brings them along).
std::vector<std::string> KeptUnderTmp(const std::vector<std::string>& keep) {
  std::vector<std::string> rel;
  for (const std::string& dir : keep) {
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) continue;
    const std::string path = real;
    std::free(real);
    if (path.compare(0, sizeof kTmp - 1, kTmp) == 0 && path.size() > sizeof kTmp - 1)
      rel.push_back(path.substr(sizeof kTmp - 1));
  }
  std::sort(rel.begin(), rel.end());
  std::vector<std::string> outer;
  for (const std::string& r : rel) {
    const bool inside = std::any_of(outer.begin(), outer.end(), [&](const std::string& o) {
      return r.size() >= o.size() && r.compare(0, o.size(), o) == 0 && (r.size() == o.size() || r[o.size()] == '/');
    });
    if (!inside) outer.push_back(r);
  }
  return outer;
}

}  // namespace

bool EnterPrivateTmp(const std::vector<std::string>& keep, std::string* why) {
  const std::vector<std::string> kept = KeptUnderTmp(keep);
  if (!NewMountNamespace(why)) return false;
  // Without this, the tmpfs below would propagate back to the machine's /tmp
  // on systems whose root mount is shared.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return Fail(why, "making / private");
  // The machine's /tmp stays reachable through this descriptor once covered.
  const int old = open("/tmp", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (old < 0) return Fail(why, "opening /tmp");
  if (mount("kyvtesttmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
    close(old);
    return Fail(why, "mounting a tmpfs on /tmp");
  }
  for (const std::string& rel : kept) {
    const std::string from = "/proc/self/fd/" + std::to_string(old) + "/" + rel;
    const std::string to = kTmp + rel;
    if (!MakeMountPoint(rel) || mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      Fail(why, "keeping " + to);
      umount2("/tmp", MNT_DETACH);
      close(old);
      return false;
    }
  }
  close(old);
  return true;
}

#ifndef KYV_PRIVATE_TMP_PROBE
void IsolateTmp() {
  std::string why = "KYV_TEST_SHARED_TMP is set";
  const char* shared = std::getenv("KYV_TEST_SHARED_TMP");
  if (!(shared && *shared) && EnterPrivateTmp({KYV_TEST_SOURCE_DIR, KYV_TEST_BINARY_DIR}, &why)) return;
  // The lock file is opened without O_CREAT when it exists: in a sticky /tmp
  // the system may refuse O_CREAT on another user's file.
  constexpr char kLock[] = "/tmp/kyv-filter-tests.lock";
  int fd = open(kLock, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    fd = open(kLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) fchmod(fd, 0666);
  }
  std::fprintf(stderr, "no private /tmp (%s): waiting for %s\n", why.c_str(), kLock);
  if (fd < 0 || flock(fd, LOCK_EX) != 0)
    std::fprintf(stderr, "could not lock %s: %s; running unserialised\n", kLock, std::strerror(errno));
  // The descriptor stays open, and the lock held, until the process ends.
}
#endif

}  // namespace test
}  // namespace kyv

#ifdef KYV_PRIVATE_TMP_PROBE
// Built and run once at configure time: exit 0 when this machine lets the
// tests have a private /tmp.
int main() { return kyv::test::EnterPrivateTmp({}, nullptr) ? 0 : 1; }
#endif
