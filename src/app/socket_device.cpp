#include "app/socket_device.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "common/now_ms.h"

namespace {

std::atomic<int> g_timeoutSeconds{300};

// How often a wait looks at the job's stop check: a cancel takes effect
// well within a second.
constexpr int kSliceMs = 100;
// One connection attempt of a write that finds no connection (a printer
// used outside a job, to identify it): the job itself connects beforehand.
constexpr int kWriteConnectMs = 10000;
constexpr int kDefaultPort = 9100;
// A job that is to stop gives up on a printer silent this long, and on any
// printer this long after the stop.
constexpr int kStopSilenceMs = 500;
constexpr int kStopFinishMs = 3000;

struct SocketDevice {
  std::string host;
  int port = kDefaultPort;
  int fd = -1;
  StopCheck stop;
  unsigned long long sent = 0;   // bytes handed to the connection
  unsigned long long taken = 0;  // of those, acknowledged by the printer
};

// The devices of this scheme, so that a device of another scheme is never
// taken for one (PAPPL hands out its own data for those).
std::mutex g_mu;
std::unordered_set<const void*> g_open;

SocketDevice* Ours(pappl_device_t* device) {
  void* data = device ? papplDeviceGetData(device) : nullptr;
  std::lock_guard<std::mutex> lock(g_mu);
  return data && g_open.count(data) != 0 ? static_cast<SocketDevice*>(data) : nullptr;
}

int TimeoutMs() { return g_timeoutSeconds.load() * 1000; }

bool Stopping(const StopCheck& stop) { return stop && stop(); }

bool SplitAddress(const char* uri, std::string* host, int* port) {
  char scheme[32], userpass[256], hostname[256], resource[256];
  *port = 0;
  if (!uri || httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, hostname,
                              sizeof hostname, port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      std::strcmp(scheme, "socket") != 0 || !hostname[0])
    return false;
  if (*port <= 0) *port = kDefaultPort;
  *host = hostname;
  return true;
}

// One address: a non-blocking connect, watched in slices.
int ConnectOne(const http_addr_t& addr, long long deadline, const StopCheck& stop, int* failure) {
  const int fd = socket(addr.addr.sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *failure = errno;
    return -1;
  }
  // A status question right after a label's last bytes goes out at once,
  // not once the printer acknowledges them: a printer that acknowledges
  // late would hold both the question and the job's end.
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (connect(fd, &addr.addr, static_cast<socklen_t>(httpAddrLength(&addr))) == 0) return fd;
  if (errno != EINPROGRESS) {
    *failure = errno;
    close(fd);
    return -1;
  }
  for (long long left = deadline - NowMs(); left > 0 && !Stopping(stop); left = deadline - NowMs()) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = poll(&p, 1, static_cast<int>(left < kSliceMs ? left : kSliceMs));
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    int error = 0;
    socklen_t len = sizeof error;
    if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
    if (error == 0) return fd;
    *failure = error;
    close(fd);
    return -1;
  }
  *failure = Stopping(stop) ? ECANCELED : ETIMEDOUT;
  close(fd);
  return -1;
}

int ConnectTo(const std::string& host, int port, int limitMs, const StopCheck& stop, std::string* error) {
  const std::string service = std::to_string(port);
  http_addrlist_t* list = httpAddrGetList(host.c_str(), AF_UNSPEC, service.c_str());
  if (!list) {
    *error = "Unable to find the printer '" + host + "'";
    return -1;
  }
  const long long deadline = NowMs() + limitMs;
  int fd = -1, failure = ETIMEDOUT;
  for (http_addrlist_t* a = list; a && fd < 0 && !Stopping(stop) && NowMs() < deadline; a = a->next)
    fd = ConnectOne(a->addr, deadline, stop, &failure);
  httpAddrFreeList(list);
  if (fd < 0) *error = "Unable to connect to the printer at " + host + ":" + service + ": " + std::strerror(failure);
  return fd;
}

// The connection's pending error, which a reset leaves; 0 when none.
int PendingError(int fd) {
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

// False when the printer has closed its end or reset the connection: what
// is sent now reaches nobody.
bool PeerHolds(int fd) {
  if (PendingError(fd) != 0) return false;
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return true;
  return !(p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void Disconnect(SocketDevice* d) {
  if (d->fd >= 0) close(d->fd);
  d->fd = -1;
  d->sent = d->taken = 0;
}

bool EnsureConnected(SocketDevice* d, int limitMs, std::string* error) {
  if (d->fd >= 0 && PeerHolds(d->fd)) return true;
  Disconnect(d);
  d->fd = ConnectTo(d->host, d->port, limitMs, d->stop, error);
  return d->fd >= 0;
}

// What the printer has acknowledged so far, from what is still queued.
void NoteTaken(SocketDevice* d) {
  int pending = 0;
  if (d->fd >= 0 && ioctl(d->fd, SIOCOUTQ, &pending) == 0 && pending >= 0 &&
      static_cast<unsigned long long>(pending) <= d->sent)
    d->taken = d->sent - static_cast<unsigned long long>(pending);
}

bool SocketOpen(pappl_device_t* device, const char* uri, const char*) {
  auto* d = new SocketDevice;
  if (!SplitAddress(uri, &d->host, &d->port)) {
    papplDeviceError(device, "Bad printer address '%s'", uri ? uri : "");
    delete d;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_open.insert(d);
  }
  papplDeviceSetData(device, d);
  return true;
}

void SocketClose(pappl_device_t* device) {
  SocketDevice* d = Ours(device);
  if (!d) return;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_open.erase(d);
  }
  Disconnect(d);
  delete d;
  papplDeviceSetData(device, nullptr);
}

ssize_t SocketWrite(pappl_device_t* device, const void* buffer, size_t bytes) {
  SocketDevice* d = Ours(device);
  if (!d) return -1;
  std::string error;
  if (d->fd < 0 && !EnsureConnected(d, kWriteConnectMs, &error)) {
    papplDeviceError(device, "%s", error.c_str());
    return -1;
  }
  const auto* p = static_cast<const unsigned char*>(buffer);
  size_t left = bytes;
  long long silentSince = NowMs();
  long long stopSeen = 0;
  while (left > 0) {
    const ssize_t n = send(d->fd, p, left, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      d->sent += static_cast<unsigned long long>(n);
      silentSince = NowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Progress is the printer acknowledging data, not only room in the
      // connection: a printer that reads slowly is never timed out.
      const unsigned long long before = d->taken;
      NoteTaken(d);
      if (d->taken != before) silentSince = NowMs();
      // A job that is to stop finishes the label in hand while the printer
      // takes it, so that the printer is not left inside a graphic, but
      // gives up at once on a printer that takes nothing.
      if (Stopping(d->stop)) {
        if (!stopSeen) stopSeen = NowMs();
        if (NowMs() - silentSince >= kStopSilenceMs || NowMs() - stopSeen >= kStopFinishMs) return -1;
      }
      if (NowMs() - silentSince >= TimeoutMs()) {
        papplDeviceError(device, "The printer took no data for %d seconds", g_timeoutSeconds.load());
        return -1;
      }
      pollfd pfd{d->fd, POLLOUT, 0};
      poll(&pfd, 1, kSliceMs);
      continue;
    }
    papplDeviceError(device, "Unable to send to the printer: %s", std::strerror(errno));
    return -1;
  }
  NoteTaken(d);
  return static_cast<ssize_t>(bytes);
}

ssize_t SocketRead(pappl_device_t* device, void* buffer, size_t bytes) {
  const ssize_t n = ReadFromPrinter(device, buffer, bytes, 10000);
  return n < 0 ? -1 : n;
}

pappl_preason_t SocketStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

}  // namespace

void AddSocketDevices(int timeoutSeconds) {
  if (timeoutSeconds > 0) g_timeoutSeconds = timeoutSeconds;
  // A scheme registered again replaces PAPPL's callbacks of that name.
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, SocketOpen, SocketClose, SocketRead, SocketWrite,
                       SocketStatus, nullptr);
}

void SetDeviceStop(pappl_device_t* device, StopCheck stop) {
  if (SocketDevice* d = Ours(device)) d->stop = std::move(stop);
}

bool ConnectPrinter(pappl_device_t* device, int limitMs, std::string* error) {
  SocketDevice* d = Ours(device);
  if (!d) return true;
  if (d->fd >= 0 && limitMs == 0 && !PeerHolds(d->fd)) {
    *error = "The printer closed the connection";
    return false;
  }
  return EnsureConnected(d, limitMs > 0 ? limitMs : kWriteConnectMs, error);
}

void HangUpPrinter(pappl_device_t* device) {
  if (SocketDevice* d = Ours(device)) Disconnect(d);
}

ssize_t ReadFromPrinter(pappl_device_t* device, void* buffer, size_t bytes, int waitMs) {
  SocketDevice* d = Ours(device);
  if (!d) return papplDeviceRead(device, buffer, bytes);
  if (d->fd < 0) return -1;
  papplDeviceFlush(device);
  pollfd p{d->fd, POLLIN, 0};
  const int ready = poll(&p, 1, waitMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
  const ssize_t n = recv(d->fd, buffer, bytes, 0);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  return -1;
}

void DiscardPrinterInput(pappl_device_t* device) {
  SocketDevice* d = Ours(device);
  if (!d || d->fd < 0) return;
  char buffer[1024];
  // Bounded: a printer that never stops sending is not drained forever.
  for (int i = 0; i < 64 && recv(d->fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0; ++i) {
  }
}

Delivery WaitForPrinterToTakeAll(pappl_device_t* device) {
  SocketDevice* d = Ours(device);
  if (!d || d->fd < 0) return Delivery::kTaken;
  long long silentSince = NowMs();
  // The answer to a status question sent after the last byte brings the
  // acknowledgement with it: the wait ends when it comes. Input that stays
  // unread would end every wait at once; after it, the waits are naps.
  bool inputWaiting = false;
  for (;;) {
    // A reset purges what was queued: read the error before the queue.
    if (PendingError(d->fd) != 0) return Delivery::kBroken;
    int pending = 0;
    if (ioctl(d->fd, SIOCOUTQ, &pending) != 0) return Delivery::kTaken;  // nothing to ask: assume delivered
    const unsigned long long before = d->taken;
    NoteTaken(d);
    if (d->taken != before) silentSince = NowMs();
    if (pending == 0) return PendingError(d->fd) == 0 ? Delivery::kTaken : Delivery::kBroken;
    pollfd p{d->fd, POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) return Delivery::kBroken;
    if (Stopping(d->stop)) return Delivery::kStopped;
    if (NowMs() - silentSince >= TimeoutMs()) return Delivery::kStalled;
    // A label's bytes are usually taken within a millisecond or two: a
    // longer nap would make every short job wait for it.
    if (inputWaiting) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    pollfd in{d->fd, POLLIN, 0};
    inputWaiting = poll(&in, 1, 1) > 0;
  }
}

unsigned long long BytesSent(pappl_device_t* device) {
  SocketDevice* d = Ours(device);
  if (!d) {
    pappl_devmetrics_t metrics;
    papplDeviceGetMetrics(device, &metrics);
    return metrics.write_bytes;
  }
  return d->sent;
}

unsigned long long BytesTaken(pappl_device_t* device) {
  SocketDevice* d = Ours(device);
  if (!d) {
    pappl_devmetrics_t metrics;
    papplDeviceGetMetrics(device, &metrics);
    return metrics.write_bytes;
  }
  NoteTaken(d);
  return d->taken;
}

int ConnectSocketAddress(const char* uri, int limitMs, const StopCheck& stop, std::string* error) {
  std::string host;
  int port = 0;
  if (!SplitAddress(uri, &host, &port)) {
    *error = std::string("Bad printer address '") + (uri ? uri : "") + "'";
    return -1;
  }
  return ConnectTo(host, port, limitMs, stop, error);
}

bool IsSocketAddress(const char* uri) { return uri && std::strncmp(uri, "socket://", 9) == 0; }
