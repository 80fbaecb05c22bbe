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
// once the peer closed, a read failed or |take| refused a chunk; else kOpen.
inline StreamState ReadAvailable(int fd,
                                 char* buffer,
                                 size_t size,
                                 const std::function<bool(const char* bytes, size_t n)>& take) {
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
    if (n > 0) {
      if (!take(buffer, static_cast<size_t>(n)))
        return StreamState::kEnded;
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
