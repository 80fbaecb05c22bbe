// UseAlgorithmCache: a process-wide flag hosts may read and set through the function table.
// No operation of the library consults it. Any thread.
#pragma once

#include "lookkit/foundation/concurrent/shared_reference.h"

namespace lookhub::algorithm {

class UseAlgorithmCache {
 public:
  static UseAlgorithmCache& getInstance();

  bool get_useCache() const { return useCache_.get(); }
  void set_useCache(bool value) { useCache_.set(value); }

 private:
  UseAlgorithmCache() = default;
  tessel::foundation::concurrent::SharedReference<bool> useCache_{false};
};

}  // namespace lookhub::algorithm
