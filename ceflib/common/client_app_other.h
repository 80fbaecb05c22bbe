// client::ClientAppOther: the application of the child processes that are neither the
// browser nor a renderer of ours (GPU, utility and the like). It adds nothing to
// client::ClientApp but the engine's reference counting; a process runner holds one for the
// duration of the engine's process entry.
#pragma once

#include "ceflib/common/client_app.h"

namespace client {

class ClientAppOther : public ClientApp {
 public:
  ClientAppOther() = default;

 private:
  IMPLEMENT_REFCOUNTING(ClientAppOther);
};

}  // namespace client
