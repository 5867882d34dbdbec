// Thin owners of the POSIX primitives the log manager is built on.
#pragma once

#include <pthread.h>
#include <semaphore.h>

namespace corvus {
namespace joblog {

// One non-recursive mutex with default attributes.
class LockHelper {
 public:
  LockHelper();
  virtual ~LockHelper();
  LockHelper(const LockHelper&) = delete;
  LockHelper& operator=(const LockHelper&) = delete;

  void lock();
  void unLock();

 private:
  pthread_mutex_t mutex_;
};

// Scoped hold of a LockHelper.
class LockGuard {
 public:
  explicit LockGuard(LockHelper& lock) : lock_(lock) { lock_.lock(); }
  ~LockGuard() { lock_.unLock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  LockHelper& lock_;
};

// One unnamed semaphore, destroyed with the object if it was created.
class SemHelper {
 public:
  SemHelper() = default;
  virtual ~SemHelper();
  SemHelper(const SemHelper&) = delete;
  SemHelper& operator=(const SemHelper&) = delete;

  // A negative initial count counts as 0. Creating again replaces the old
  // semaphore, so a manager can be started again after it was stopped.
  bool create(int initialCount);
  // timeoutMs <= 0 blocks until posted. Otherwise polls every 50 ms and gives
  // up once more than timeoutMs have passed.
  bool wait(int timeoutMs);
  bool post();

 private:
  void destroy();

  sem_t sem_{};
  bool created_ = false;
};

// One joinable thread whose body is the virtual run().
class ThreadHelper {
 public:
  ThreadHelper() = default;
  virtual ~ThreadHelper();
  ThreadHelper(const ThreadHelper&) = delete;
  ThreadHelper& operator=(const ThreadHelper&) = delete;

  bool start();
  void wait();

 protected:
  virtual void run() = 0;

 private:
  static void* entry(void* self);

  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace joblog
}  // namespace corvus
