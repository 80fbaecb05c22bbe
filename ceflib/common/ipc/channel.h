// The abstract end of the channel to the extension program: the browser's and renderer's
// client end and the extension's server end both derive from it.
#pragma once

namespace ipc {

class Channel {
 public:
  virtual ~Channel() = default;
  virtual bool Init() = 0;
  virtual void Uninit() = 0;
  virtual void Run() = 0;
  // Queues one frame for the send thread; |type| has meaning only at the server end.
  virtual bool Send(const char* data, int length, int type) = 0;
  virtual void Receive() = 0;
};

}  // namespace ipc
