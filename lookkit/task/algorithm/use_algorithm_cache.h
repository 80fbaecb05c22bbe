// UseAlgorithmCache: a process-wide flag hosts may read and set through the function table.
// The flag lives in a shared holder, which is what the table hands out and takes, so a host
// passes the holder itself on. No operation of the library consults it. Any thread.
#pragma once

#include <memory>
#include <mutex>

#include "lookkit/foundation/concurrent/shared_reference.h"

namespace lookhub::algorithm {

class UseAlgorithmCache {
 public:
  using Flag = tessel::foundation::concurrent::SharedReference<bool>;

  static UseAlgorithmCache& getInstance();

  std::shared_ptr<Flag> get_useCache() const;
  // Keeps |holder| as the flag's holder; a null holder is ignored.
  void set_useCache(std::shared_ptr<Flag> holder);

 private:
  UseAlgorithmCache() = default;
  mutable std::mutex lock_;
  std::shared_ptr<Flag> useCache_ = std::make_shared<Flag>(false);
};

}  // namespace lookhub::algorithm
