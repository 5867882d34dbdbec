#include "app/socket_device.h"

#include <fcntl.h>
#include <linux/sockios.h>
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

namespace {

std::atomic<int> g_timeoutSeconds{300};

struct SocketDevice {
  int fd = -1;
};

// The devices of this scheme, so that a device of another scheme is never
// taken for one (PAPPL hands out its own data for those).
std::mutex g_mu;
std::unordered_set<const void*> g_open;

bool IsOurs(const void* data) {
  std::lock_guard<std::mutex> lock(g_mu);
  return data && g_open.count(data) != 0;
}

int TimeoutMs() { return g_timeoutSeconds.load() * 1000; }

bool SocketOpen(pappl_device_t* device, const char* uri, const char*) {
  char scheme[32], userpass[256], host[256], resource[256];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                      &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
    papplDeviceError(device, "Bad printer address '%s'", uri);
    return false;
  }
  if (port <= 0) port = 9100;
  const std::string service = std::to_string(port);
  http_addrlist_t* list = httpAddrGetList(host, AF_UNSPEC, service.c_str());
  if (!list) {
    papplDeviceError(device, "Unable to find the printer '%s'", host);
    return false;
  }
  int fd = -1;
  http_addrlist_t* connected = httpAddrConnect2(list, &fd, 30000, nullptr);
  httpAddrFreeList(list);
  if (!connected || fd < 0) {
    papplDeviceError(device, "Unable to connect to the printer at %s:%d: %s", host, port, std::strerror(errno));
    return false;
  }
  // Non-blocking, so that every wait for the printer has a limit.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  auto* d = new SocketDevice{fd};
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_open.insert(d);
  }
  papplDeviceSetData(device, d);
  return true;
}

void SocketClose(pappl_device_t* device) {
  auto* d = static_cast<SocketDevice*>(papplDeviceGetData(device));
  if (!IsOurs(d)) return;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_open.erase(d);
  }
  close(d->fd);
  delete d;
  papplDeviceSetData(device, nullptr);
}

ssize_t SocketWrite(pappl_device_t* device, const void* buffer, size_t bytes) {
  auto* d = static_cast<SocketDevice*>(papplDeviceGetData(device));
  if (!IsOurs(d)) return -1;
  const auto* p = static_cast<const unsigned char*>(buffer);
  size_t left = bytes;
  while (left > 0) {
    const ssize_t n = send(d->fd, p, left, MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{d->fd, POLLOUT, 0};
      const int ready = poll(&pfd, 1, TimeoutMs());
      if (ready > 0) continue;
      if (ready < 0 && errno == EINTR) continue;
      papplDeviceError(device, "The printer took no data for %d seconds", g_timeoutSeconds.load());
      return -1;
    }
    papplDeviceError(device, "Unable to send to the printer: %s", std::strerror(errno));
    return -1;
  }
  return static_cast<ssize_t>(bytes);
}

ssize_t SocketRead(pappl_device_t* device, void* buffer, size_t bytes) {
  auto* d = static_cast<SocketDevice*>(papplDeviceGetData(device));
  if (!IsOurs(d)) return -1;
  pollfd pfd{d->fd, POLLIN, 0};
  if (poll(&pfd, 1, 10000) <= 0) return 0;
  const ssize_t n = recv(d->fd, buffer, bytes, 0);
  return n < 0 && (errno == EAGAIN || errno == EINTR) ? 0 : n;
}

pappl_preason_t SocketStatus(pappl_device_t*) { return PAPPL_PREASON_NONE; }

}  // namespace

void AddSocketDevices(int timeoutSeconds) {
  if (timeoutSeconds > 0) g_timeoutSeconds = timeoutSeconds;
  // A scheme registered again replaces PAPPL's callbacks of that name.
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, SocketOpen, SocketClose, SocketRead, SocketWrite,
                       SocketStatus, nullptr);
}

bool WaitForPrinterToTakeAll(pappl_device_t* device) {
  auto* d = static_cast<SocketDevice*>(papplDeviceGetData(device));
  if (!IsOurs(d)) return true;
  // The bytes the printer has not acknowledged yet; a printer that stopped
  // reading keeps them in the connection until the limit.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs());
  for (;;) {
    int pending = 0;
    if (ioctl(d->fd, SIOCOUTQ, &pending) != 0) return true;  // nothing to ask: assume delivered
    if (pending == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
