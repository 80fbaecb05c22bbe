// Reading a non-blocking stream socket up to what it holds now.
#pragma once

#include <errno.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace cefshim {

enum class StreamState { kOpen, kEnded };

// Reads what |fd| holds now, without blocking, into |buffer| (|size| bytes at a time),
// handing each chunk to |take|, which answers false when the stream is malformed. kEnded
// once the peer closed, a read failed or |take| refused a chunk; else kOpen. With
// |stop_when_short|, a read that did not fill |buffer| ends it (the socket held no more at
// that moment), saving the read that would only find it empty; for a reader that waits on
// the socket again itself, not for one woken by edges.
inline StreamState ReadAvailable(int fd,
                                 char* buffer,
                                 size_t size,
                                 const std::function<bool(const char* bytes, size_t n)>& take,
                                 bool stop_when_short = false) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      if (!take(buffer, static_cast<size_t>(n)))
        return StreamState::kEnded;
      if (stop_when_short && static_cast<size_t>(n) < size)
        return StreamState::kOpen;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return StreamState::kOpen;
    return StreamState::kEnded;
  }
}

}  // namespace cefshim
