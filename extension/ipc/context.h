// The extension program's channel context, one per process: it holds the channel server
// and the request handler, receives every complete request payload from the server's
// dispatch thread, and is where replies, events and frames find the server to send on.
#pragma once

#include <memory>
#include <mutex>

#include "extension/ipc/channel_server.h"
#include "ceflib/common/ipc/data_handle.h"

namespace ipc {

class Context : public ChannelServer::Delegate {
 public:
  // Created on first use and kept for the life of the process.
  static Context* GetInstance();

  void OnReceive(const char* data, int length) override;

  // The server to send on; empty before the run sequence has set one (frames are dropped).
  std::shared_ptr<ChannelServer> channel_server() const;
  void SetChannelServer(std::shared_ptr<ChannelServer> server);
  void SetDataHandle(std::shared_ptr<DataHandle> handle);

 private:
  Context() = default;

  mutable std::mutex mutex_;
  std::shared_ptr<ChannelServer> channel_server_;
  std::shared_ptr<DataHandle> data_handle_;
};

}  // namespace ipc
