/*
 * Implements the POSIX wrappers: a pthread mutex, an unnamed process-private semaphore with
 * blocking and polled waits, and a thread whose static entry trampoline calls the virtual run(). A
 * thread can start again only after a join, because start fails while the thread is joinable and
 * wait clears that flag.
 */
#include "log/log_support.h"

#include <cerrno>
#include <ctime>

#include <sys/time.h>
#include <unistd.h>

namespace corvus {
namespace joblog {
namespace {

long long WallClockMs() {
  timeval now{};
  gettimeofday(&now, nullptr);
  // This is wall-clock time, so a clock change can stretch or cut short a timed wait.
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

constexpr useconds_t kPollSleepUs = 50 * 1000;

}  // namespace

LockHelper::LockHelper() { pthread_mutex_init(&mutex_, nullptr); }
LockHelper::~LockHelper() { pthread_mutex_destroy(&mutex_); }
void LockHelper::lock() { pthread_mutex_lock(&mutex_); }
void LockHelper::unLock() { pthread_mutex_unlock(&mutex_); }

SemHelper::~SemHelper() { destroy(); }

void SemHelper::destroy() {
  if (created_) sem_destroy(&sem_);
  created_ = false;
}

bool SemHelper::create(int initialCount) {
  destroy();
  if (initialCount < 0) initialCount = 0;
  created_ = sem_init(&sem_, 0, static_cast<unsigned int>(initialCount)) == 0;
  return created_;
}

bool SemHelper::wait(int timeoutMs) {
  if (!created_) return false;
  if (timeoutMs <= 0) {
    // A wait interrupted by a signal is retried.
    while (sem_wait(&sem_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  const long long begin = WallClockMs();
  for (;;) {
    // Each try comes after a sleep, so even an already-posted semaphore costs about 50 ms. A
    // timeout of 120 ms gives tries after roughly 50, 100 and 150 ms, and then gives up.
    usleep(kPollSleepUs);
    if (sem_trywait(&sem_) == 0) return true;
    if (errno != EAGAIN && errno != EINTR) return false;
    if (WallClockMs() - begin > timeoutMs) return false;
  }
}

bool SemHelper::post() { return created_ && sem_post(&sem_) == 0; }

ThreadHelper::~ThreadHelper() {
  // The owner joins before its own members go; a thread still running here
  // would call into a destroyed object, so it is at least not left joinable.
  if (joinable_) pthread_detach(thread_);
}

bool ThreadHelper::start() {
  if (joinable_) return false;
  // The flag records only whether pthread_create succeeded.
  joinable_ = pthread_create(&thread_, nullptr, &ThreadHelper::entry, this) == 0;
  return joinable_;
}

void ThreadHelper::wait() {
  if (!joinable_) return;
  pthread_join(thread_, nullptr);
  joinable_ = false;
}

void* ThreadHelper::entry(void* self) {
  static_cast<ThreadHelper*>(self)->run();
  return nullptr;
}

}  // namespace joblog
}  // namespace corvus
