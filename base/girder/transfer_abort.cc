/*
 * Keeps a process-wide abort flag and the set of sockets opened for handles passed to
 * MakeAbortable. OpenSocket adds a descriptor, CloseSocket removes it and AbortTransfers shuts
 * down those in the set, under one mutex. The flag is atomic because OnProgress reads it without
 * that lock.
 */
#include "base/girder/transfer_abort.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>

namespace girder {
namespace {

std::atomic<bool> g_aborted{false};
std::mutex g_sockets_mutex;
std::set<curl_socket_t>& Sockets() {
  static auto* sockets = new std::set<curl_socket_t>();  // used until the very end
  return *sockets;
}

curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr* address) {
  std::lock_guard<std::mutex> lock(g_sockets_mutex);
  // Checked under the lock, so a new socket is either refused here or already in the set when
  // AbortTransfers walks it.
  if (g_aborted)
    return CURL_SOCKET_BAD;
  curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd != CURL_SOCKET_BAD)
    Sockets().insert(fd);
  return fd;
}

int CloseSocket(void*, curl_socket_t fd) {
  {
    std::lock_guard<std::mutex> lock(g_sockets_mutex);
    // Removed before close(), because the system may reuse the number at once and an abort would
    // then shut down an unrelated socket.
    Sockets().erase(fd);
  }
  return close(fd);
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_aborted ? 1 : 0;
}

}  // namespace

void MakeAbortable(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, nullptr);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
  curl_easy_setopt(handle, CURLOPT_CLOSESOCKETDATA, nullptr);
  // libcurl skips the progress callback unless this is 0.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
}

void AbortTransfers() {
  std::lock_guard<std::mutex> lock(g_sockets_mutex);
  g_aborted = true;
  // The descriptors stay open (libcurl closes them); shutting them down makes every wait
  // on them return now.
  for (curl_socket_t fd : Sockets())
    shutdown(fd, SHUT_RDWR);
}

void AllowTransfers() {
  g_aborted = false;
}

bool TransfersAborted() {
  return g_aborted;
}

}  // namespace girder
