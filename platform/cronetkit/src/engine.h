// The engine behind Cronet_EnginePtr: the parameters it was started with and its network
// thread. Requests count themselves in |active| from Start to their terminal event.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "network_thread.h"
#include "objects.h"

struct Cronet_Engine {
  std::mutex mutex;
  bool started = false;
  Cronet_EngineParams params;
  std::string start_log;
  std::unique_ptr<cronetkit::NetworkThread> network;
  std::atomic<int> active{0};
};
