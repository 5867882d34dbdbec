// Helpers shared by the fuzz entries: input bytes as a named file without
// touching the disk, and a quiet standard stream around a call.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kyv {
namespace fuzz {

// An in-memory file reachable by path, for code that insists on opening a
// file by name. One per process, rewritten for every input.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("kyv-fuzz-input", 0)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  void Assign(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0 || lseek(fd_, 0, SEEK_SET) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  std::string Contents() const {
    std::string bytes;
    char chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
      at += n;
    }
    return bytes;
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  std::string path_;
};

// Points a standard descriptor at another file until destruction. Fuzzing
// sets KYV_FUZZ_VERBOSE to see what the code under test prints.
class Redirect {
 public:
  Redirect(int target, int replacement) : target_(target), saved_(dup(target)) {
    if (saved_ < 0 || dup2(replacement, target) < 0) std::abort();
  }
  ~Redirect() {
    dup2(saved_, target_);
    close(saved_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  int target_;
  int saved_;
};

inline int DevNull() {
  static const int fd = open("/dev/null", O_WRONLY);
  return fd;
}

inline bool Verbose() { return std::getenv("KYV_FUZZ_VERBOSE") != nullptr; }

}  // namespace fuzz
}  // namespace kyv
