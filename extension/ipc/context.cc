/*
 * Links the channel server and the request handler under one mutex, handing out shared pointer
 * copies so that an object replaced meanwhile lives until its last user lets go.
 */
#include "extension/ipc/context.h"

namespace ipc {

Context* Context::GetInstance() {
  static Context* instance = new Context();
  return instance;
}

void Context::OnReceive(const char* data, int length) {
  // The handler runs after the lock is released, since it may call channel_server(), which takes
  // the same non-recursive mutex.
  std::shared_ptr<DataHandle> handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handle = data_handle_;
  }
  if (handle)
    handle->HandleData(data, length);
}

std::shared_ptr<ChannelServer> Context::channel_server() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channel_server_;
}

void Context::SetChannelServer(std::shared_ptr<ChannelServer> server) {
  std::shared_ptr<ChannelServer> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old = std::move(channel_server_);
    channel_server_ = std::move(server);
  }
  // |old| goes away here, outside the lock: its destructor joins its threads.
}

void Context::SetDataHandle(std::shared_ptr<DataHandle> handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  data_handle_ = std::move(handle);
}

}  // namespace ipc
